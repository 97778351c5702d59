#include "jobs/MenuBar1.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

class MenuBar1* theMenuBar = nullptr;

// The text field that the Edit commands act on: the focus widget of the
// window in front (a popup menu never holds the focus of a text field).
QWidget* focusedTextField()
{
    auto isTextField = [](QWidget* w) {
        return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
    };
    QWidget* widget = QApplication::focusWidget();
    if (isTextField(widget))
        return widget;
    if (QWidget* window = QApplication::activeWindow()) {
        if (isTextField(window->focusWidget()))
            return window->focusWidget();
    }
    return nullptr;
}

// Calls `action` with a text field as its own class; anything else is passed over.
template <class Action>
void withTextField(QWidget* w, Action action)
{
    if (auto* line = qobject_cast<QLineEdit*>(w))
        action(line);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        action(plain);
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        action(rich);
}

void undoIn(QWidget* w) { withTextField(w, [](auto* field) { field->undo(); }); }
void cutIn(QWidget* w) { withTextField(w, [](auto* field) { field->cut(); }); }
void copyIn(QWidget* w) { withTextField(w, [](auto* field) { field->copy(); }); }
void pasteIn(QWidget* w) { withTextField(w, [](auto* field) { field->paste(); }); }

// Clear removes the selection only; without one it does nothing.
void clearIn(QWidget* w)
{
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->hasSelectedText() && !line->isReadOnly())
            line->del();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (!plain->isReadOnly()) {
            QTextCursor cursor = plain->textCursor();
            cursor.removeSelectedText();
            plain->setTextCursor(cursor);
        }
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        if (!rich->isReadOnly()) {
            QTextCursor cursor = rich->textCursor();
            cursor.removeSelectedText();
            rich->setTextCursor(cursor);
        }
    }
}

}  // namespace

class MenuBar1* MenuBar1() { return MenuBar1::Shared(); }

class MenuBar1* MenuBar1::Shared()
{
    if (!theMenuBar) {
        theMenuBar = new MenuBar1;
        qAddPostRoutine(&MenuBar1::Release);
    }
    return theMenuBar;
}

// Runs from QApplication's destructor before widgets are torn down, so the
// shared menus go while Qt can still delete widgets.
void MenuBar1::Release()
{
    delete theMenuBar;
    theMenuBar = nullptr;
}

MenuBar1::MenuBar1() { Constructor(); }

MenuBar1::~MenuBar1()
{
    delete fileMenu_;
    delete editMenu_;
}

void MenuBar1::Constructor()
{
    fileMenu_ = new QMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("FileMenu"));
    fileMenu_->menuAction()->setObjectName(QStringLiteral("FileMenu"));

    fileQuit_ = fileMenu_->addAction(QStringLiteral("Quit"));
    fileQuit_->setObjectName(QStringLiteral("FileQuit"));
    // The platform's quit keys; a platform theme without any (offscreen, for
    // one) still gets the usual Ctrl+Q.
    fileQuit_->setShortcuts(QKeySequence::Quit);
    if (fileQuit_->shortcuts().isEmpty())
        fileQuit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    fileQuit_->setMenuRole(QAction::QuitRole);
    // The application object of the agent takes the quit request and ends the
    // program as "Termina" does, with the commands of a run under way.
    connect(fileQuit_, &QAction::triggered, qApp, &QCoreApplication::quit);

    editMenu_ = new QMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName(QStringLiteral("EditMenu"));
    editMenu_->menuAction()->setObjectName(QStringLiteral("EditMenu"));

    editUndo_ = addEditItem("EditUndo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), undoIn);
    untitledMenu0_ = editMenu_->addSeparator();
    untitledMenu0_->setObjectName(QStringLiteral("UntitledMenu0"));
    editCut_ = addEditItem("EditCut", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X), cutIn);
    editCopy_ = addEditItem("EditCopy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), copyIn);
    editPaste_ = addEditItem("EditPaste", QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), pasteIn);
    editClear_ = addEditItem("EditClear", QStringLiteral("Clear"), QKeySequence(), clearIn);

    connect(editMenu_, &QMenu::aboutToShow, this, &MenuBar1::AutoEnableEdit);
    // Shortcuts must not stay disabled after the menu has been looked at.
    connect(editMenu_, &QMenu::aboutToHide, this, [this] {
        for (QAction* action : editMenu_->actions())
            action->setEnabled(true);
    });
}

QAction* MenuBar1::addEditItem(const char* name, const QString& text, const QKeySequence& shortcut,
                               void (*act)(QWidget*))
{
    QAction* action = editMenu_->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [act] {
        if (QWidget* field = focusedTextField())
            act(field);
    });
    return action;
}

// Enables what makes sense for the focused text field, as the menu opens.
void MenuBar1::AutoEnableEdit()
{
    QWidget* field = focusedTextField();
    bool canUndo = false, hasSelection = false, editable = false;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        canUndo = line->isUndoAvailable();
        hasSelection = line->hasSelectedText();
        editable = !line->isReadOnly();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        canUndo = plain->document()->isUndoAvailable();
        hasSelection = plain->textCursor().hasSelection();
        editable = !plain->isReadOnly();
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        canUndo = rich->document()->isUndoAvailable();
        hasSelection = rich->textCursor().hasSelection();
        editable = !rich->isReadOnly();
    }
    const bool clipboardHasText = !QGuiApplication::clipboard()->text().isEmpty();
    editUndo_->setEnabled(editable && canUndo);
    editCut_->setEnabled(editable && hasSelection);
    editCopy_->setEnabled(hasSelection);
    editPaste_->setEnabled(editable && field && clipboardHasText);
    editClear_->setEnabled(editable && hasSelection);
}

QMenuBar* MenuBar1::NewBar(QWidget* window) const
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("MenuBar1"));
    // On a desktop with a global menu the bar would leave the window; the
    // editor's menus belong to the editor.
    bar->setNativeMenuBar(false);
    bar->addMenu(fileMenu_);
    bar->addMenu(editMenu_);
    return bar;
}
