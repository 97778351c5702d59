// The main window's buttons and job list as a user drives them.
#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

class MainWindowUi : public EditorFixture {
protected:
    // Writes a job's .conf and .files but no .exclude file. It does not refresh the list, so the
    // tests call Lsconfig themselves.
    void SaveJob(const QString& name, const QByteArray& conf, const QByteArray& files)
    {
        pelktest::WriteBytes(JobFile(name, ".conf"), conf);
        pelktest::WriteBytes(JobFile(name, ".files"), files);
    }
};

TEST_F(MainWindowUi, NuovoBackupOpensClosesAndOpensAFreshEmptyEditor)
{
    // The QPointer lets the test see when the editor is destroyed, not just hidden.
    QPointer<class FrmBackupJob> first = PressNuovoBackup();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->TxtConfig()->text().isEmpty());
    Type(first->TxtConfig(), "Mai salvato");

    // Pressing PushButton2 while an editor is open only closes it. The widget is deleted once
    // SettleClosedWindows lets pending deletions run.
    Click(FrmMain()->PushButton2());
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), nullptr);
    SettleClosedWindows();
    EXPECT_FALSE(first);

    // The next press gives a fresh editor: the typed name is gone, the hour starts at "21" and no
    // .conf file was written.
    class FrmBackupJob* third = PressNuovoBackup();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->isVisible());
    EXPECT_TRUE(third->TxtConfig()->text().isEmpty());
    EXPECT_EQ(third->CmbH()->currentText(), "21");
    EXPECT_TRUE(ConfEntries().isEmpty()) << "nothing is saved without Salva";
}

TEST_F(MainWindowUi, ClickOnARowReopensTheEditorFromTheSavedFiles)
{
    SaveJob("Ufficio", "ORARI=18:30\rVENER\rEMAIL=it@ditta.it\r", "/srv/ufficio/\r");
    SaveJob("Casa|Foto", "ORARI=07:00\rDOMEN\rEMAIL=\r", "/home/foto/\r");
    FrmMain()->Lsconfig();
    // "Casa|Foto" sorts before "Ufficio". Sunday alone shows as "Dom" with no trailing comma.
    ASSERT_EQ(Rows(FrmMain()->ListBox1()),
              (QStringList{"Casa|Foto|(Alle 07:00 di Dom)[]", "Ufficio|(Alle 18:30 di Ven,)[it@ditta.it]"}));

    // Clicking a row sets Module1::ConfigFile and fills the editor from the saved .conf and
    // .files.
    QPointer<class FrmBackupJob> editor = ClickJobRow("Ufficio");
    ASSERT_TRUE(editor);
    EXPECT_EQ(Module1::ConfigFile, "Ufficio");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->TxtEmail()->text(), "it@ditta.it");
    EXPECT_EQ(Rows(editor->ListBox3()), QStringList{"/srv/ufficio/"});

    // Unsaved edits go when the row is clicked again.
    Type(editor->TxtConfig(), "Cambiato");
    Type(editor->TxtEmail(), "altro@ditta.it");
    DoubleClickRow(editor->ListBox3(), 0);
    QPointer<class FrmBackupJob> reopened = ClickJobRow("Ufficio");
    ASSERT_TRUE(reopened);
    SettleClosedWindows();
    EXPECT_FALSE(editor) << "the edited editor is closed, not reused";
    EXPECT_EQ(reopened->TxtConfig()->text(), "Ufficio");
    EXPECT_EQ(reopened->TxtEmail()->text(), "it@ditta.it");
    EXPECT_EQ(Rows(reopened->ListBox3()), QStringList{"/srv/ufficio/"});

    // The name before the first "|" of the row: a job file name holding "|"
    // opens as the text before it.
    class FrmBackupJob* other = ClickJobRow("Casa");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Module1::ConfigFile, "Casa");
    EXPECT_EQ(other->TxtConfig()->text(), "Casa");
}

TEST_F(MainWindowUi, NuovoBackupOverAShownJobOnlyClosesIt)
{
    SaveJob("Lavoro", "ORARI=09:00\rLUNED\rEMAIL=\r", "/lavoro/\r");
    FrmMain()->Lsconfig();
    ASSERT_NE(ClickJobRow("Lavoro"), nullptr);
    // With a job's editor shown, PushButton2 closes it and opens no new one. ConfigFile keeps
    // "Lavoro".
    Click(FrmMain()->PushButton2());
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), nullptr);
    EXPECT_EQ(Module1::ConfigFile, "Lavoro");
}

TEST_F(MainWindowUi, MinimizzaHidesTheSameWindowWithItsRowsAndLog)
{
    SaveJob("Lavoro", "ORARI=09:00\rLUNED\rEMAIL=\r", "/lavoro/\r");
    class FrmMain* main = FrmMain();
    main->Lsconfig();
    ClickRow(main->ListBox1(), 0);
    // Closing the editor opened by the row click leaves the main window alone, with its row still
    // selected.
    platform::OpenInstance<class FrmBackupJob>()->Close();
    main->TxtLog()->SetText("ultimo log\rriga due");

    // PushButton3 hides the same window object, and its timer keeps running. After it is shown
    // again, the rows, the selection and the log are as they were.
    Click(main->PushButton3());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(FrmMain(), main);
    EXPECT_TRUE(main->Timer1()->isActive());

    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_EQ(Rows(main->ListBox1()), QStringList{"Lavoro|(Alle 09:00 di Lun,)[]"});
    EXPECT_EQ(platform::SelectedRowText(main->ListBox1()), "Lavoro|(Alle 09:00 di Lun,)[]");
    EXPECT_EQ(main->TxtLog()->Text(), "ultimo log\rriga due");
}

}  // namespace
