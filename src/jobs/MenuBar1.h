#pragma once
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>

// The job editor's menu bar: an English File menu with Quit and an English
// Edit menu acting on the focused text field. A Qt menu bar belongs to one
// window, so this one object holds the menus and their actions, built once,
// and each editor window gets a bar of its own that shows these same menus.
class MenuBar1 : public QObject {
    Q_OBJECT
public:
    QMenu* FileMenu() const { return fileMenu_; }
    QAction* FileQuit() const { return fileQuit_; }
    QMenu* EditMenu() const { return editMenu_; }
    QAction* EditUndo() const { return editUndo_; }
    QAction* UntitledMenu0() const { return untitledMenu0_; }
    QAction* EditCut() const { return editCut_; }
    QAction* EditCopy() const { return editCopy_; }
    QAction* EditPaste() const { return editPaste_; }
    QAction* EditClear() const { return editClear_; }

    // A bar for `window` showing the shared menus; the window owns the bar,
    // the menus stay with this object.
    QMenuBar* NewBar(QWidget* window) const;

    // The one instance behind the accessor MenuBar1().
    static MenuBar1* Shared();

private:
    MenuBar1();
    ~MenuBar1() override;
    static void Release();

    void Constructor();
    QAction* addEditItem(const char* name, const QString& text, const QKeySequence& shortcut,
                         void (*act)(QWidget*));
    void AutoEnableEdit();

    QMenu* fileMenu_ = nullptr;
    QAction* fileQuit_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* editUndo_ = nullptr;
    QAction* untitledMenu0_ = nullptr;
    QAction* editCut_ = nullptr;
    QAction* editCopy_ = nullptr;
    QAction* editPaste_ = nullptr;
    QAction* editClear_ = nullptr;
};

// The one menu bar, created on first use and kept until the application ends.
class MenuBar1* MenuBar1();
