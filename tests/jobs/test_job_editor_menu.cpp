// The editor's menu bar: its entries, the one instance behind every editor,
// the Edit commands on the focused field, and Quit.
#include <QClipboard>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>

#include "jobs/MenuBar1.h"
#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

class JobEditorMenuBar : public EditorFixture {};

TEST_F(JobEditorMenuBar, FileAndEditMenusHoldTheirEntriesInOrder)
{
    class FrmBackupJob* editor = FrmBackupJob();
    // qobject_cast gives null when the window's menu widget is not a QMenuBar, and the ASSERT then
    // stops the test before the bar is used.
    auto* bar = qobject_cast<QMenuBar*>(editor->menuWidget());
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (QAction* action : bar->actions())
        menus.append(action->text());
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit"}));

    // One record per menu action; the shortcut is kept in PortableText so "Ctrl+Q" compares the
    // same on every platform.
    struct Entry {
        QString name, text, shortcut;
        bool separator;
    };
    auto entries = [](QMenu* menu) {
        QList<Entry> list;
        for (QAction* a : menu->actions())
            list.append({a->objectName(), a->text(), a->shortcut().toString(QKeySequence::PortableText),
                         a->isSeparator()});
        return list;
    };
    const QList<Entry> file = entries(editor->FileMenu());
    ASSERT_EQ(file.size(), 1);
    EXPECT_EQ(file[0].name, "FileQuit");
    EXPECT_EQ(file[0].text, "Quit");
    EXPECT_EQ(file[0].shortcut, "Ctrl+Q");

    const QList<Entry> edit = entries(editor->EditMenu());
    // The separator is an action of its own, with empty text and shortcut and the name
    // "UntitledMenu0", so it takes a slot in the order.
    const QList<Entry> expected = {
        {"EditUndo", "&Undo", "Ctrl+Z", false}, {"UntitledMenu0", "", "", true},
        {"EditCut", "Cu&t", "Ctrl+X", false},   {"EditCopy", "&Copy", "Ctrl+C", false},
        {"EditPaste", "&Paste", "Ctrl+V", false}, {"EditClear", "Clear", "", false},
    };
    // Equal sizes are asserted first so that expected[i] stays in range in the loop below; the "<<
    // i" names the slot that differs.
    ASSERT_EQ(edit.size(), expected.size());
    for (qsizetype i = 0; i < edit.size(); ++i) {
        EXPECT_EQ(edit[i].name, expected[i].name) << i;
        EXPECT_EQ(edit[i].text, expected[i].text) << i;
        EXPECT_EQ(edit[i].shortcut, expected[i].shortcut) << i;
        EXPECT_EQ(edit[i].separator, expected[i].separator) << i;
    }
    EXPECT_EQ(editor->FileMenu()->objectName(), "FileMenu");
    EXPECT_EQ(editor->EditMenu()->objectName(), "EditMenu");
    // The editor hands out the very actions of the shared MenuBar1, not copies of them.
    EXPECT_EQ(editor->EditClear(), MenuBar1()->EditClear());
}

TEST_F(JobEditorMenuBar, SuccessiveEditorsShowTheOneMenuBar)
{
    class MenuBar1* shared = MenuBar1();
    // QPointer turns null when the editor is deleted, so the closing can be checked without
    // reading a dangling pointer.
    QPointer<class FrmBackupJob> first = PressNuovoBackup();
    ASSERT_TRUE(first);
    QPointer<QMenu> fileMenu = first->FileMenu();
    QPointer<QAction> quit = first->FileQuit();
    EXPECT_EQ(fileMenu, shared->FileMenu());

    Click(FrmMain()->PushButton2());  // closes the shown editor
    // The check on "first" comes only after closed windows are settled, so a deletion still
    // pending does not make it fail.
    SettleClosedWindows();
    ASSERT_FALSE(first) << "the first editor should be gone";
    ASSERT_TRUE(fileMenu) << "closing an editor must not take the shared menus with it";

    class FrmBackupJob* second = PressNuovoBackup();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MenuBar1(), shared);
    EXPECT_EQ(second->FileMenu(), fileMenu.data());
    EXPECT_EQ(second->FileQuit(), quit.data());
    EXPECT_EQ(second->EditMenu(), shared->EditMenu());
}

TEST_F(JobEditorMenuBar, EditCommandsActOnTheFocusedTextField)
{
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    // The window must be active for the key clicks and for focus-driven Edit commands to reach its
    // fields.
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));

    Type(editor->TxtConfig(), "Ufficio");
    // Ctrl+A selects all of "Ufficio", so the cut empties the field and puts the whole word on the
    // clipboard.
    QTest::keyClick(editor->TxtConfig(), Qt::Key_A, Qt::ControlModifier);
    editor->EditCut()->trigger();
    EXPECT_TRUE(editor->TxtConfig()->text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ufficio");

    editor->EditUndo()->trigger();
    EXPECT_EQ(editor->TxtConfig()->text(), "Ufficio");

    // Paste lands in TxtEmail, which now has the focus, while TxtConfig keeps its text: the
    // commands follow focus.
    QTest::mouseClick(editor->TxtEmail(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), editor->TxtEmail());
    editor->EditPaste()->trigger();
    EXPECT_EQ(editor->TxtEmail()->text(), "Ufficio");
    EXPECT_EQ(editor->TxtConfig()->text(), "Ufficio");

    // Clear takes the selection only.
    editor->TxtEmail()->setSelection(0, 3);
    editor->EditClear()->trigger();
    EXPECT_EQ(editor->TxtEmail()->text(), "icio");
    editor->EditClear()->trigger();
    EXPECT_EQ(editor->TxtEmail()->text(), "icio");

    // In "icio", start 1 and length 2 select "ci".
    editor->TxtEmail()->setSelection(1, 2);
    editor->EditCopy()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ci");
}

// Ctrl+Q in the editor asks the application to quit. The main window refuses
// to close, so the quit request reaches the application object, which ends
// the program (the agent's application object does it as this filter does).
class QuitRequests : public QObject {
public:
    int seen = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only Quit events sent to the application object are taken; consuming them and calling
        // exit(0) makes exec below return 0.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            ++seen;
            QCoreApplication::exit(0);
            return true;
        }
        return false;
    }
};

TEST_F(JobEditorMenuBar, QuitShortcutAsksTheApplicationToQuit)
{
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    QuitRequests requests;
    qApp->installEventFilter(&requests);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);

    // The key press is queued so that it is delivered inside the event loop that exec starts,
    // where exit can end that loop.
    QTimer::singleShot(0, editor, [editor] { QTest::keyClick(editor->TxtConfig(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // After 5 s the watchdog ends the loop with status 7, so a missing quit fails the check below
    // instead of hanging the test.
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    watchdog.start(5000);
    const int status = QCoreApplication::exec();
    // The filter is local to this test, so it is removed before it goes out of scope.
    qApp->removeEventFilter(&requests);
    EXPECT_EQ(status, 0) << "Ctrl+Q did not quit";
    EXPECT_EQ(requests.seen, 1);
    EXPECT_EQ(aboutToQuit.count(), 1);
    EXPECT_TRUE(editor->TxtConfig()->text().isEmpty()) << "the shortcut must not reach the field";
}

}  // namespace
