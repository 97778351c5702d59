#pragma once
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>

#include "platform/FolderDropList.h"
#include "platform/Windows.h"

// The job editor: name, folders to back up and to exclude, time, weekdays,
// options and e-mail of one backup job, with Salva, Elimina and Esegui Ora.
// Everything the user edits lives in the controls until "Salva" writes it.
class FrmBackupJob : public platform::FrameworkWindow<QMainWindow> {
    Q_OBJECT
public:
    FrmBackupJob();

    // Control accessors, in the order the controls are built.
    QPushButton* CmdSave() const;
    QPushButton* CmdDelete() const;
    QPushButton* CmdExec() const;
    QLineEdit* TxtConfig() const;
    QLabel* StaticText1() const;
    QLineEdit* TxtEmail() const;
    QLabel* StaticText2() const;
    QCheckBox* CkSettimana() const;
    QTabWidget* TabPanel1() const;
    platform::FolderDropList* ListBox3() const;
    QComboBox* CmbM() const;
    QComboBox* CmbH() const;
    QLabel* StaticText3() const;
    QCheckBox* CkLun() const;
    QCheckBox* CkMar() const;
    QCheckBox* CkMerc() const;
    QCheckBox* CkGiov() const;
    QCheckBox* CkVen() const;
    QCheckBox* CkSab() const;
    QCheckBox* CkDom() const;
    QCheckBox* Ck2Vie() const;
    platform::FolderDropList* ListExclude() const;

    // Control handlers.
    void CmdSave_Action();
    void CmdDelete_Action();
    void CmdExec_Action();
    void ListBox3_DoubleClick();
    void ListBox3_DropObject(const QStringList& folderPaths);
    void ListBox3_Open();
    void ListExclude_DoubleClick();
    void ListExclude_DropObject(const QStringList& folderPaths);
    void ListExclude_Open();

    // The entries of the window's menu bar, found by name.
    QMenu* EditMenu() const;
    QAction* EditClear() const;
    QAction* EditPaste() const;
    QAction* EditCopy() const;
    QAction* EditCut() const;
    QAction* UntitledMenu0() const;
    QAction* EditUndo() const;
    QMenu* FileMenu() const;
    QAction* FileQuit() const;

protected:
    void Layout() override;
    void CreateControls() override;
    void OpenControls() override;
    void Event_Open() override;

private:
    void _CreateControls0();
    QAction* menuItem(const char* name) const;
    QMenu* menu(const char* name) const;
};

// The window accessor: the one open editor, built hidden and opened on first use.
class FrmBackupJob* FrmBackupJob();
