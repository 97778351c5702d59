#pragma once
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/Windows.h"

// The appliance parameters window: address, agent user and agent password.
// "Salva" stores them and, on the first save, prepares the data folder and
// fetches rsync. It has no close box and lives until the agent ends.
class FrmPref : public platform::FrameworkWindow<QWidget> {
    Q_OBJECT
public:
    FrmPref();

    QGroupBox* GroupBox1() const;
    QLabel* StaticText1() const;
    QLabel* StaticText2() const;
    QLabel* StaticText3() const;
    QLineEdit* TxtIP() const;
    QLineEdit* TxtUser() const;
    QLineEdit* TxtPassword() const;
    QPushButton* CmdSave() const;

    // "Salva".
    void CmdSave_Action();

protected:
    void Layout() override;
    void CreateControls() override;

private:
    void _CreateControls0();
};

// The window accessor: the one parameters window, created and shown on first use.
class FrmPref* FrmPref();
