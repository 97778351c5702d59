// Closing windows: the main window cannot be closed (its timer runs the
// schedule), and the editor's close box drops what was not saved.
#include <QPointer>
#include <QWindow>

#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

// Every file of the job folder with its bytes.
QMap<QString, QByteArray> ConfFolderContents()
{
    QMap<QString, QByteArray> contents;
    for (const QString& name : ConfEntries())
        contents.insert(name, pelktest::ReadBytes(jobs::ConfFolder() + QLatin1Char('/') + name));
    return contents;
}

class ClosingWindows : public EditorFixture {};

TEST_F(ClosingWindows, TheMainWindowRefusesToCloseAndItsTimerGoesOn)
{
    QPointer<class FrmMain> main = FrmMain();
    ASSERT_TRUE(main->isVisible());
    EXPECT_FALSE(main->windowFlags() & Qt::WindowCloseButtonHint) << "no close box";

    EXPECT_FALSE(main->close());
    // What the window manager does when asked to close the window anyway.
    main->windowHandle()->close();
    SettleClosedWindows();

    ASSERT_TRUE(main) << "the main window was deleted, and its timer with it";
    EXPECT_EQ(platform::OpenInstance<class FrmMain>(), main.data());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->Timer1()->isActive()) << "no job would ever run again";
}

TEST_F(ClosingWindows, TheEditorsCloseBoxDropsWhatWasNotSaved)
{
    pelktest::WriteBytes(JobFile("Ufficio", ".conf"), "ORARI=18:30\rVENER\rEMAIL=it@ditta.it\r");
    pelktest::WriteBytes(JobFile("Ufficio", ".files"), "/srv/ufficio/\r");
    pelktest::WriteBytes(JobFile("Ufficio", ".exclude"), "");
    FrmMain()->Lsconfig();
    const QMap<QString, QByteArray> saved = ConfFolderContents();

    QPointer<class FrmBackupJob> editor = ClickJobRow("Ufficio");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->windowFlags() & Qt::WindowCloseButtonHint);
    Type(editor->TxtConfig(), "Cambiato");
    Type(editor->TxtEmail(), "altro@ditta.it");
    ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(MakeFolder("Nuova"))}));
    ShowPage(editor->TabPanel1(), 2);
    Click(editor->CkLun());
    ASSERT_TRUE(editor->CkLun()->isChecked());

    // The close box.
    editor->windowHandle()->close();
    SettleClosedWindows();

    EXPECT_FALSE(editor) << "the editor is closed, not kept";
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), nullptr);
    EXPECT_TRUE(messages.isEmpty()) << "no question is asked: " << messages.join(" / ").toStdString();
    EXPECT_EQ(ConfFolderContents(), saved) << "nothing is saved on closing";
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Ufficio|(Alle 18:30 di Ven,)[it@ditta.it]"});

    // The next opening shows the job as saved.
    class FrmBackupJob* reopened = ClickJobRow("Ufficio");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->TxtConfig()->text(), "Ufficio");
    EXPECT_EQ(reopened->TxtEmail()->text(), "it@ditta.it");
    EXPECT_EQ(Rows(reopened->ListBox3()), QStringList{"/srv/ufficio/"});
    EXPECT_FALSE(reopened->CkLun()->isChecked());
    EXPECT_TRUE(reopened->CkVen()->isChecked());
}

}  // namespace
