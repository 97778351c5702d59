#pragma once
// Drives the job editor and the main window as a user does: clicks on rows
// and buttons, typing, and drags of real folders.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include "TestSupport.h"
#include "jobs/FrmBackupJob.h"
#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
#include "settings/Module1.h"

namespace editortest {

inline QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

// Drags `items` onto the list's viewport and drops them there. The drop is
// sent even when the list refused the drag, to prove it reaches no handler.
// Returns whether the list accepted the drag.
inline bool DragAndDrop(QAbstractItemView* list, const QList<QUrl>& items)
{
    QWidget* target = list->viewport();
    QMimeData data;
    data.setUrls(items);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && move.isAccepted() && drop.isAccepted();
}

inline QUrl Local(const QString& path) { return QUrl::fromLocalFile(path); }

inline void ClickRow(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

inline void DoubleClickRow(QListWidget* list, int row)
{
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

inline void ShowPage(QTabWidget* tabs, int page)
{
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
}

inline void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Replaces a field's text by typing: select all, then the keys one by one
// (each as a key event carrying its text, so any character can be typed).
inline void Type(QLineEdit* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Delete);
        return;
    }
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

// Chooses a pop-up item by typing its text on the focused pop-up.
inline void Choose(QComboBox* popup, const QString& item)
{
    popup->setFocus();
    QTest::keyClicks(popup, item);
}

// Waits out the keyboard search of a pop-up before typing into it again.
inline void ChooseAfresh(QComboBox* popup, const QString& item)
{
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    Choose(popup, item);
}

// The editor that "Nuovo backup" opens on the main window.
inline class FrmBackupJob* PressNuovoBackup()
{
    Click(FrmMain()->PushButton2());
    class FrmBackupJob* editor = platform::OpenInstance<class FrmBackupJob>();
    if (editor)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
    return editor;
}

// Clicks the main window's row of a job and returns the editor it opens.
inline class FrmBackupJob* ClickJobRow(const QString& job)
{
    QListWidget* list = FrmMain()->ListBox1();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(job + QLatin1Char('|'))) {
            ClickRow(list, i);
            class FrmBackupJob* editor = platform::OpenInstance<class FrmBackupJob>();
            if (editor)
                EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
            return editor;
        }
    }
    ADD_FAILURE() << "no row for job " << job.toStdString();
    return nullptr;
}

// Lets the event loop delete the windows that were closed.
inline void SettleClosedWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline QString JobFile(const QString& job, const QString& ending) { return jobs::JobFilePath(job, ending); }

inline QStringList ConfEntries()
{
    return QDir(jobs::ConfFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Every file of conf/ with its bytes.
inline QMap<QString, QByteArray> ConfFiles()
{
    QMap<QString, QByteArray> files;
    for (const QString& name : ConfEntries())
        files.insert(name, pelktest::ReadBytes(jobs::ConfFolder() + name));
    return files;
}

// A test with a prepared data folder, the main window open and shown, and a
// folder of its own for real folders to drop.
class EditorFixture : public pelktest::AgentFixture {
protected:
    void SetUp() override
    {
        pelktest::AgentFixture::SetUp();
        PrepareDataFolder();
        ASSERT_TRUE(folders.isValid());
        OpenMainWindow();
        FrmMain()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmMain()));
    }

    // A real folder under this test's own temporary folder.
    QString MakeFolder(const QString& name)
    {
        const QString path = folders.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    QTemporaryDir folders;
};

}  // namespace editortest
