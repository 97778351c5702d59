// "Esegui Ora" against the test appliance: a real rsync daemon and HTTP
// listener on a loopback address.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "TestAppliance.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "test_job_editor_drive.h"

#include <functional>

using namespace editortest;

namespace {

// Every file under `root` with this name, as paths relative to `root`.
QStringList FilesNamed(const QString& root, const QString& name)
{
    QStringList found;
    QDirIterator it(root, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    return found;
}

// Counts the wheel's paints inside the run, apart for the transfer and the
// final pause. The run deletes the job's rsync log before the transfer and
// rsync writes it anew; the log is on the appliance once it is uploaded,
// which comes after the transfer and before the pause (the upload's own end
// takes some milliseconds: paints count for the pause from 300 ms after the
// log arrived); the wheel is hidden again when the pause is over.
class WheelPaints : public QObject {
public:
    WheelPaints(const QString& runLog, const QString& applianceFolder)
        : runLog_(runLog), applianceFolder_(applianceFolder)
    {
    }
    int duringTransfer = 0;
    int duringPause = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !static_cast<QWidget*>(watched)->isVisible() ||
            !QFileInfo::exists(runLog_))
            return false;
        if (!uploaded_.isValid() && !FilesNamed(applianceFolder_, QFileInfo(runLog_).fileName()).isEmpty())
            uploaded_.start();
        if (!uploaded_.isValid())
            ++duringTransfer;
        else if (uploaded_.elapsed() >= 300)
            ++duringPause;
        return false;
    }

private:
    QString runLog_;
    QString applianceFolder_;
    QElapsedTimer uploaded_;
};

class JobEditorRunNow : public EditorFixture {};

TEST_F(JobEditorRunNow, RunsTheSavedJobAndReportsTheEnd)
{
    pelktest::TestAppliance appliance;
    pelktest::PointAgentAt(appliance);

    const QString saved = MakeFolder("Contabilita");
    pelktest::WriteBytes(saved + "/fattura.txt", "fattura 2024\n");
    const QString unsaved = MakeFolder("Bozze");
    pelktest::WriteBytes(unsaved + "/bozza.txt", "non salvata\n");

    // Save the job with one folder, then reopen it and add another unsaved.
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Conti");
    Type(editor->TxtEmail(), "capo@example.it");
    ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(saved)}));
    Click(editor->CmdSave());
    editor = ClickJobRow("Conti");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(unsaved)}));

    class FrmMain* main = FrmMain();
    main->TxtLog()->SetText("log della volta prima");
    const QString runLog = dataDir() + "/log/Conti.doc";
    ASSERT_FALSE(QFileInfo::exists(runLog));
    WheelPaints wheel(runLog, appliance.moduleDir());
    main->Pw()->installEventFilter(&wheel);

    Click(editor->CmdExec());

    EXPECT_EQ(messages.value(messages.size() - 1), QStringLiteral("Backup Job Conti\rLavoro Terminato"));
    EXPECT_EQ(messages.size(), 1) << messages.join(" / ").toStdString();
    // The editor is hidden, not closed, and still holds the unsaved row.
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Rows(editor->ListBox3()), (QStringList{saved + "/", unsaved + "/"}));
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Conti", ".files")), (saved + "/\r").toUtf8());

    // The wheel turned during the run and is stopped after it; the log holds
    // this run's output only.
    EXPECT_GE(wheel.duringTransfer, 2) << "the wheel was not drawn and turned while the transfer ran";
    EXPECT_GE(wheel.duringPause, 2) << "the windows were not drawn during the pause at the run's end";
    EXPECT_FALSE(main->Pw()->isVisible());
    EXPECT_FALSE(main->Pw()->isEnabled());
    EXPECT_FALSE(main->TxtLog()->Text().contains("log della volta prima"));
    EXPECT_FALSE(main->TxtLog()->Text().startsWith("Errore : ")) << main->TxtLog()->Text().toStdString();

    // The saved folder reached the appliance; the unsaved one did not.
    EXPECT_EQ(FilesNamed(appliance.moduleDir(), "fattura.txt").size(), 1)
        << FilesNamed(appliance.moduleDir(), "*").join(", ").toStdString();
    EXPECT_TRUE(FilesNamed(appliance.moduleDir(), "bozza.txt").isEmpty());
    EXPECT_EQ(FilesNamed(appliance.moduleDir(), "Conti.doc").size(), 1) << "the run log is uploaded";
    EXPECT_TRUE(appliance.waitForRequest("GET /slog.php", 10000)) << appliance.requests().join("\n").toStdString();
    bool noticed = false;
    for (const QString& request : appliance.requests())
        noticed = noticed || (request.contains("JOB=Conti") && request.contains("EMAIL=capo%40example.it"));
    EXPECT_TRUE(noticed) << appliance.requests().join("\n").toStdString();

    // Shown again, the editor is the same one with its change; "Nuovo backup"
    // after the run gives a fresh editor instead of the hidden one.
    QPointer<class FrmBackupJob> hidden = editor;
    class FrmBackupJob* fresh = PressNuovoBackup();
    ASSERT_NE(fresh, nullptr);
    SettleClosedWindows();
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(fresh->TxtConfig()->text().isEmpty());
    EXPECT_TRUE(Rows(fresh->ListBox3()).isEmpty());
}

TEST_F(JobEditorRunNow, ANewJobIsNotRunBeforeItIsSaved)
{
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    FrmMain()->TxtLog()->SetText("resta");
    Click(editor->CmdExec());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Salvare il backup prima di eseguirlo");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(FrmMain()->TxtLog()->Text(), "resta");
    EXPECT_FALSE(FrmMain()->Pw()->isVisible());
}

// While "Esegui Ora" runs, ticks are served and queue. Its closing box comes
// after the run, so a tick while the box waits for the user runs the job due
// then: no minute is lost to the box. (That a tick served during a run starts
// no run inside it is shown by BackupRun.ATickDuringARunStartsNoRunInsideItAndItsJobRunsOnceAfter:
// here a run inside the run would give the same count.)
TEST_F(JobEditorRunNow, NoTickLostToTheClosingBox)
{
    pelktest::TestAppliance appliance;
    pelktest::PointAgentAt(appliance);
    const QString folder = MakeFolder("Contabilita");
    pelktest::WriteBytes(folder + "/fattura.txt", "fattura\n");
    pelktest::WriteBytes(JobFile("Conti", ".conf"), "ORARI=21:05\rLUNED\rEMAIL=\r");
    pelktest::WriteBytes(JobFile("Conti", ".files"), (folder + "/\r").toUtf8());
    FrmMain()->Lsconfig();
    class FrmBackupJob* editor = ClickJobRow("Conti");
    ASSERT_NE(editor, nullptr);
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday: Conti is due

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [] { FrmMain()->Timer1_Action(); });
    ticker.start(10);
    platform::SetMsgBoxSink([&](const QString& text) {
        messages.append(text);
        ticker.stop();
        FrmMain()->Timer1_Action();  // the tick that comes while the box waits
    });

    Click(editor->CmdExec());

    EXPECT_EQ(messages, QStringList{"Backup Job Conti\rLavoro Terminato"});
    ASSERT_TRUE(appliance.waitForRequest("GET /slog.php", 10000));
    QTest::qWait(300);
    // "Esegui Ora"'s run, then the tick's: two, one after the other.
    EXPECT_EQ(appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size(), 2)
        << appliance.requests().join("\n").toStdString();
}

}  // namespace
