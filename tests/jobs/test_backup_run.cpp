// The backup run against a real appliance: an rsync daemon and an HTTP
// listener on a loopback address of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestAppliance.h"
#include "TestSupport.h"
#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
#include "platform/AnswerWait.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "settings/FrmPref.h"
#include "settings/LeggiINI.h"
#include "settings/Module1.h"

namespace {

QString shortHostName()
{
    return platform::Shell().Execute("hostname | awk '{print $1}' | awk -F. '{print $1}'").output.trimmed();
}

// Bounds a call that the test waits for, whatever it hangs in (a run that
// does not end, a loop that serves no event): once `ms` have passed, the test
// program says what did not end and exits with status 1 there and then,
// instead of waiting for ctest's limit.
class Deadline {
public:
    Deadline(int ms, std::string what)
        : thread_([this, ms, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
                  std::fprintf(stderr, "FAILED: %s within %d ms\n", what.c_str(), ms);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Deadline()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;  // last: started once the members it uses are there
};

class BackupRun : public pelktest::AgentFixture {
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        PrepareDataFolder();
        OpenMainWindow();  // the window whose log area, wheel and web view the run uses
        pelktest::PointAgentAt(appliance);
        host = shortHostName();
        ASSERT_FALSE(host.isEmpty());
        source = root.path() + "/src with 'quote' $x";
        ASSERT_TRUE(QDir().mkpath(source + "/Documenti"));
        pelktest::WriteBytes(source + "/Documenti/lettera.txt", "ciao");
        pelktest::WriteBytes(source + "/note.txt", "note");
    }

    void writeJob(const QString& job, const QByteArray& conf, const QStringList& folders)
    {
        pelktest::WriteBytes(dataDir() + "/conf/" + job + ".conf", conf);
        QByteArray list;
        for (const QString& folder : folders)
            list += folder.toLocal8Bit() + "\r";
        pelktest::WriteBytes(dataDir() + "/conf/" + job + ".files", list);
    }

    QString onAppliance(const QString& relative) const { return appliance.moduleDir() + "/" + relative; }

    // The run's host notice came, and no run notice after it.
    void expectNoRunNotice(const QString& job)
    {
        ASSERT_TRUE(appliance.waitForRequest("GET /mkpc.php?PC=" + host));
        // The notices leave from a thread of their own: time for a late one.
        QTest::qWait(1500);
        EXPECT_TRUE(appliance.requests().filter("GET /slog.php").isEmpty())
            << "the appliance was told of run " << job.toStdString() << ": "
            << appliance.requests().join("\n").toStdString();
    }

    // The jobs named in the run notices, in the order they came.
    QStringList jobsNoticed() const
    {
        QStringList jobs;
        for (const QString& request : appliance.requests().filter("GET /slog.php"))
            jobs.append(request.section("&JOB=", 1).section('&', 0, 0));
        return jobs;
    }
    qsizetype hostNotices() const
    {
        return appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size();
    }

    pelktest::TestAppliance appliance;
    QString host;
    QString source;
};

TEST_F(BackupRun, CopiesFoldersWithTheirFullPathsUploadsTheLogAndNotifies)
{
    writeJob("Lavoro Ufficio", "ORARI=21:05\rLUNED\rEMAIL=ops+1@example.org\r", {source + "/"});
    FrmMain()->TxtLog()->SetText("old text");
    FrmMain()->Pw()->show();

    EXPECT_EQ(Module1::DojoB("Lavoro Ufficio.conf"), "");

    // -R keeps the whole source path below the host folder.
    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + source + "/Documenti/lettera.txt")), "ciao");
    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + source + "/note.txt")), "note");
    // The job log of this run, uploaded to the host folder.
    const QByteArray log = pelktest::ReadBytes(onAppliance(host + "/Lavoro Ufficio.doc"));
    EXPECT_TRUE(log.contains("lettera.txt")) << log.constData();
    EXPECT_TRUE(QFileInfo::exists(dataDir() + "/conf/Lavoro Ufficio.exclude"));

    ASSERT_TRUE(appliance.waitForRequest("GET /mkpc.php?PC=" + host + " "));
    ASSERT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host +
                                         "&JOB=Lavoro%20Ufficio&EMAIL=ops%2B1%40example.org "));
    // The host notice left before the transfer, the run notice after it.
    const QStringList requests = appliance.requests();
    EXPECT_LT(requests.indexOf(QRegularExpression("^GET /mkpc.php.*")),
              requests.indexOf(QRegularExpression("^GET /slog.php.*")));

    // The log area holds the output of the log upload alone: here, nothing.
    EXPECT_EQ(FrmMain()->TxtLog()->Text(), "");
    EXPECT_FALSE(FrmMain()->Pw()->isVisible());
    EXPECT_FALSE(FrmMain()->Pw()->isEnabled());
    EXPECT_TRUE(messages.isEmpty());
}

// A job that an earlier version stored under a name with blanks around it
// (the editor now refuses such a name) runs under that name.
TEST_F(BackupRun, AJobOnFileWithBlanksAroundItsNameRuns)
{
    writeJob(" Excl ", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    Module1::DojoB(" Excl .conf");
    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + source + "/note.txt")), "note");
    EXPECT_TRUE(pelktest::ReadBytes(onAppliance(host + "/ Excl .doc")).contains("note.txt"));
    EXPECT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host + "&JOB=%20Excl%20&EMAIL= "));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
}

TEST_F(BackupRun, WeeklyTwoWayJobLandsInTheWeekdayFolderAndDeletes)
{
    // 2026-12-17 is a Thursday: weekday folder 5.
    platform::SetNowForTest(QDateTime::fromString("2026-12-17T21:05:00", Qt::ISODate));
    // The host folder exists once the appliance has seen this computer.
    ASSERT_TRUE(QDir().mkpath(onAppliance(host)));
    writeJob("Settimana", "ORARI=21:05\rWEEKD=1\rGIOVE\rTWOWA\rEMAIL=\r", {source + "/"});

    Module1::DojoB("Settimana");
    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + "/5" + source + "/note.txt")), "note");
    EXPECT_TRUE(QFileInfo::exists(onAppliance(host + "/Settimana.doc")));
    EXPECT_FALSE(QFileInfo::exists(onAppliance(host + "/5/Settimana.doc")));

    ASSERT_TRUE(QFile::remove(source + "/note.txt"));
    Module1::DojoB("Settimana");
    EXPECT_FALSE(QFileInfo::exists(onAppliance(host + "/5" + source + "/note.txt")));
    EXPECT_TRUE(QFileInfo::exists(onAppliance(host + "/5" + source + "/Documenti/lettera.txt")));
    EXPECT_EQ(FrmMain()->TxtLog()->Text(), "");
}

// A log the appliance did not get is told in the log area, and the appliance
// is not told of the run.
TEST_F(BackupRun, WrongPasswordGivesTheErrorLineAndSendsNoRunNotice)
{
    Module1::Password = "sbagliata";
    writeJob("Docs", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});

    Module1::DojoB("Docs");

    const QString text = FrmMain()->TxtLog()->Text();
    const QString expectedHead = "Errore : 5\r" +
                                 jobs::TransferCommandLine("Docs", {{source + "/"}, "", false, ""},
                                                           appliance.user() + "@" + appliance.address() +
                                                               "::agent/" + host);
    ASSERT_TRUE(text.startsWith(expectedHead)) << text.toStdString();
    // The upload's output follows on the same line: rsync's refusal.
    EXPECT_TRUE(text.mid(expectedHead.size()).contains("auth failed")) << text.toStdString();
    const QStringList lines = text.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.isEmpty() ? QString() : lines.last(),
              "Il log non è arrivato all'appliance: l'esecuzione non le è stata notificata")
        << text.toStdString();
    EXPECT_FALSE(text.contains("sbagliata"));
    EXPECT_FALSE(text.contains(appliance.password()));
    expectNoRunNotice("Docs");
}

// A transfer that fails while the log still reaches the appliance: the
// appliance is told of the run, and the log area holds the error alone.
TEST_F(BackupRun, AFailedTransferWhoseLogIsUploadedIsNotified)
{
    writeJob("Docs", "ORARI=21:05\rLUNED\rWEEKD=1\rEMAIL=\r", {source + "/"});
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday: folder 2
    // A file where the weekday's folder should be stops the transfer, not the upload.
    ASSERT_TRUE(QDir().mkpath(onAppliance(host)));
    pelktest::WriteBytes(onAppliance(host + "/2"), "in the way\n");

    Module1::DojoB("Docs");

    const QString text = FrmMain()->TxtLog()->Text();
    EXPECT_TRUE(text.startsWith("Errore : ")) << text.toStdString();
    EXPECT_FALSE(text.contains("Il log non")) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(onAppliance(host + "/Docs.doc")));
    EXPECT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host + "&JOB=Docs&EMAIL= "));
}

TEST_F(BackupRun, MissingFolderIsToldAndLeftOut)
{
    const QString gone = root.path() + "/sparita/";
    writeJob("Docs", "ORARI=21:05\rLUNED\rEMAIL=a@b.c\rEMAIL=  last@b.c  \r", {gone, source + "/", ""});

    Module1::DojoB("Docs");

    EXPECT_EQ(messages, QStringList({"Pelk Backup Job Docs\rLa directory " + gone +
                                     "\rNon esiste più in quella posizione\re non sarà backuppata"}));
    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + source + "/note.txt")), "note");
    EXPECT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host + "&JOB=Docs&EMAIL=last%40b.c "));
}

TEST_F(BackupRun, TickRunsTheJobDueNow)
{
    writeJob("Nightly", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday

    FrmMain()->Timer1_Action();

    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + source + "/note.txt")), "note");
    EXPECT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host + "&JOB=Nightly&EMAIL= "));
}

// Qt's precise timer may deliver a tick late after a long run and the next
// one soon after: a minute is looked up once, a later day's same minute again.
TEST_F(BackupRun, TicksWithinOneMinuteRunItsJobOnce)
{
    writeJob("Nightly", "ORARI=21:05\rLUNED\rMARTE\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    const auto mkpcCount = [this] { return appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size(); };

    for (const char* at : {"2026-12-14T21:05:01", "2026-12-14T21:05:59", "2026-12-15T21:05:30"}) {
        platform::SetNowForTest(QDateTime::fromString(at, Qt::ISODate));
        FrmMain()->Timer1_Action();
    }

    // Two runs: Monday's and Tuesday's; each sent its notices.
    ASSERT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host + "&JOB=Nightly&EMAIL= "));
    QTest::qWait(300);
    EXPECT_EQ(mkpcCount(), 2) << appliance.requests().join("\n").toStdString();
}

// While a run waits for rsync the timer is served; a tick then starts no
// second run of the job into the same destination and log. The job it found
// due runs once after the run, however many ticks came meanwhile.
TEST_F(BackupRun, ATickDuringARunStartsNoRunInsideItAndItsJobRunsOnceAfter)
{
    writeJob("Nightly", "ORARI=21:05\rLUNED\rEMAIL=\r", {root.path() + "/sparita/", source + "/"});
    FrmMain()->Lsconfig();
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday
    int ticksDuringTheRun = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ticksDuringTheRun += jobs::RunUnderWay() ? 1 : 0;
        FrmMain()->Timer1_Action();
    });
    ticker.start(10);

    Module1::DojoB("Nightly.conf");
    ticker.stop();

    EXPECT_GT(ticksDuringTheRun, 0) << "no tick came while the run waited";
    // One run inside: one box for the missing folder.
    EXPECT_EQ(messages.size(), 1) << messages.join(" / ").toStdString();
    // Then, from the event loop, the run of the job the ticks found due.
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 2; }, 10000)) << "the job due did not run after";
    ASSERT_TRUE(QTest::qWaitFor([&] { return appliance.requests().filter("GET /slog.php").size() >= 2; }, 10000))
        << appliance.requests().join("\n").toStdString();
    QTest::qWait(300);
    EXPECT_EQ(messages.size(), 2) << messages.join(" / ").toStdString();
    EXPECT_EQ(appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size(), 2)
        << appliance.requests().join("\n").toStdString();
}

// A tick served while the keyring's prompt waits for the user's answer
// starts no run inside that wait; the job it found due runs once, as soon as
// the wait is over.
TEST_F(BackupRun, AJobDueWhileTheKeyringsPromptWaitsRunsRightAfterIt)
{
    writeJob("Nightly", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday
    const auto mkpcCount = [this] { return appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size(); };
    {
        const platform::AnswerWait waiting;
        FrmMain()->Timer1_Action();
        QTest::qWait(500);
        FrmMain()->Timer1_Action();
        EXPECT_FALSE(jobs::RunUnderWay());
        EXPECT_EQ(mkpcCount(), 0) << "a run started inside the wait: " << appliance.requests().join("\n").toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return appliance.requests().filter("GET /slog.php").size() >= 1; }, 20000))
        << "the job due did not run after the wait; " << appliance.requests().join("\n").toStdString();
    QTest::qWait(300);
    EXPECT_EQ(mkpcCount(), 1) << appliance.requests().join("\n").toStdString();
}

// Jobs that fall due while a run waits each run once, right after it, in the
// order they fell due: the tick that started the run runs them before it ends.
TEST_F(BackupRun, JobsDueDuringARunRunOnceEachRightAfterItInOrder)
{
    for (const auto& [job, time] : {std::pair{"Primo", "21:05"}, {"Secondo", "21:06"}, {"Terzo", "21:07"}})
        writeJob(job, QByteArray("ORARI=") + time + "\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    QDateTime now = QDateTime::fromString("2026-12-14T21:05:10", Qt::ISODate);  // a Monday
    const QDateTime last = now.addSecs(120);
    platform::SetNowForTest(now);
    // Each tick served during a run finds the clock a minute on, up to 21:07.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (jobs::RunUnderWay() && now < last)
            platform::SetNowForTest(now = now.addSecs(60));
        FrmMain()->Timer1_Action();
    });
    ticker.start(20);
    {
        const Deadline deadline(60000, "the run and the jobs due during it did not end");
        FrmMain()->Timer1_Action();
    }
    ticker.stop();

    EXPECT_EQ(now, last) << "the ticks did not come during the run";
    EXPECT_FALSE(jobs::RunUnderWay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return appliance.requests().filter("GET /slog.php").size() >= 3; }, 10000))
        << appliance.requests().join("\n").toStdString();
    QTest::qWait(300);
    QStringList order;
    for (const QString& request : appliance.requests().filter("GET /slog.php"))
        order.append(request.section("&JOB=", 1).section('&', 0, 0));
    EXPECT_EQ(order, QStringList({"Primo", "Secondo", "Terzo"}));
    EXPECT_EQ(appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size(), 3)
        << appliance.requests().join("\n").toStdString();
}

// A job deleted or renamed outside the agent while it waits behind a run
// does not run when its turn comes: nothing of it is recreated, the
// appliance hears nothing of it, and the log area says so in one line.
TEST_F(BackupRun, AJobWhoseFilesWentWhileItWaitedDoesNotRun)
{
    const struct {
        const char* what;
        QString renamedTo;  // empty: deleted
    } cases[] = {{"deleted", ""}, {"renamed", "Nuovo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString job = QStringLiteral("Via") + (c.renamedTo.isEmpty() ? "" : "Rinominato");
        writeJob("Primo", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
        writeJob(job, "ORARI=21:06\rLUNED\rEMAIL=\r", {source + "/"});
        FrmMain()->Lsconfig();
        const QStringList noticedBefore = jobsNoticed();
        // Each case on a Monday of its own. The table is not rebuilt after the
        // rename, as nothing rebuilds it when files change outside the agent.
        platform::SetNowForTest(QDateTime::fromString(c.renamedTo.isEmpty() ? "2026-12-14T21:05:10"
                                                                               : "2026-12-21T21:05:10",
                                                      Qt::ISODate));  // Mondays
        // A tick served during Primo's run finds the job due; then its files go.
        bool gone = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!jobs::RunUnderWay() || gone)
                return;
            platform::SetNowForTest(platform::Now().addSecs(60));
            FrmMain()->Timer1_Action();
            for (const char* ending : {".conf", ".files", ".exclude"}) {
                const QString file = dataDir() + "/conf/" + job + ending;
                if (c.renamedTo.isEmpty())
                    QFile::remove(file);
                else
                    QFile::rename(file, dataDir() + "/conf/" + c.renamedTo + ending);
            }
            gone = true;
        });
        ticker.start(10);
        FrmMain()->TxtLog()->SetText("log della volta prima");
        {
            const Deadline deadline(60000, "the run and the job waiting for it did not end");
            FrmMain()->Timer1_Action();
        }
        ticker.stop();

        ASSERT_TRUE(gone) << "no tick came during the run";
        for (const QString& name : {job, c.renamedTo}) {
            if (name.isEmpty())
                continue;
            EXPECT_FALSE(QFileInfo::exists(dataDir() + "/conf/" + name + ".exclude")) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dataDir() + "/log/" + name + ".doc")) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(onAppliance(host + "/" + name + ".doc"))) << name.toStdString();
        }
        // Primo's run left its upload's output (nothing) in the log area.
        EXPECT_EQ(FrmMain()->TxtLog()->Text(), "Backup Job " + job + " non eseguito: il backup non esiste più");
        ASSERT_TRUE(QTest::qWaitFor([&] { return jobsNoticed().size() > noticedBefore.size(); }, 10000))
            << "Primo's run was not noticed: " << appliance.requests().join("\n").toStdString();
    }
    // The notices leave from a thread of their own: time for a late one.
    QTest::qWait(1500);
    EXPECT_EQ(jobsNoticed(), QStringList({"Primo", "Primo"}));
    EXPECT_EQ(hostNotices(), 2) << appliance.requests().join("\n").toStdString();
}

// A run with no existing folder to send (an empty folder list, or folders
// all gone, as on an unplugged disk) runs no transfer, which rsync would take
// for a listing of the host folder. Its log, which says so, reaches the
// appliance as a failed transfer's does, and the appliance hears of the run
// only once that log is there.
TEST_F(BackupRun, ARunWithNoFolderToSendSendsTheLogThatSaysSo)
{
    const struct {
        const char* job;
        QStringList folders;
        bool wrongPassword;
    } cases[] = {
        {"Vuoto", {}, false},
        {"Spariti", {root.path() + "/sparita/", root.path() + "/persa/"}, false},
        {"VuotoSenzaLog", {}, true},
    };
    // The host folder exists once the appliance has seen this computer: with
    // no transfer before it, the log upload relies on it.
    ASSERT_TRUE(QDir().mkpath(onAppliance(host)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        const QString job = QString::fromLatin1(c.job);
        Module1::Password = c.wrongPassword ? "sbagliata" : appliance.password();
        writeJob(job, "ORARI=21:05\rLUNED\rTWOWA\rEMAIL=\r", c.folders);
        messages.clear();
        const qsizetype hostNoticesBefore = hostNotices();

        Module1::DojoB(job);

        // One box per missing folder, as for any missing folder.
        EXPECT_EQ(messages.size(), c.folders.size()) << messages.join(" / ").toStdString();
        const QString reason = "Nessuna cartella è stata salvata: l'elenco delle cartelle del backup " + job +
                               " è vuoto o nessuna di esse esiste.";
        const QString text = FrmMain()->TxtLog()->Text();
        EXPECT_TRUE(text.startsWith("Errore : nessuna cartella\r" + reason)) << text.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return hostNotices() > hostNoticesBefore; }, 10000))
            << "no host notice: " << appliance.requests().join("\n").toStdString();
        // The run's log is the one line: no listing of the host folder.
        const QByteArray log = pelktest::ReadBytes(dataDir() + "/log/" + job + ".doc");
        EXPECT_EQ(log.count('\n'), 1) << log.constData();
        EXPECT_TRUE(log.endsWith(" " + reason.toUtf8() + "\n")) << log.constData();
        if (c.wrongPassword) {
            EXPECT_FALSE(QFileInfo::exists(onAppliance(host + "/" + job + ".doc")));
            EXPECT_TRUE(text.endsWith("Il log non è arrivato all'appliance: l'esecuzione non le è stata notificata"))
                << text.toStdString();
        } else {
            EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + "/" + job + ".doc")), log);
            EXPECT_EQ(text, "Errore : nessuna cartella\r" + reason);
            EXPECT_TRUE(appliance.waitForRequest("GET /slog.php?PC=" + host + "&JOB=" + job + "&EMAIL= "))
                << appliance.requests().join("\n").toStdString();
        }
    }
    // Nothing was copied: the host folder holds the two logs alone.
    QStringList onTheAppliance = QDir(onAppliance(host)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    onTheAppliance.sort();
    EXPECT_EQ(onTheAppliance, QStringList({"Spariti.doc", "Vuoto.doc"}));
    QTest::qWait(1500);  // time for a late notice
    EXPECT_EQ(jobsNoticed(), QStringList({"Vuoto", "Spariti"}));
}

// A user name or address that parametri.db holds and "Salva" would refuse,
// one beginning with "-", would reach rsync as an option of its own: the
// run refuses it before its first command, with one line in the log area.
TEST_F(BackupRun, AStoredUserOrAddressBeginningWithADashStopsTheRunBeforeAnyCommand)
{
    writeJob("Docs", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    const struct {
        const char* what;
        QString address;
        QString user;
        const char* field;
    } cases[] = {
        {"user", appliance.address(), "-pelkagent", "Username Agent"},
        {"address", "-" + appliance.address(), appliance.user(), "IP Appliance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pelktest::WriteBytes(dataDir() + "/parametri.db",
                             ("[MAIN]\nip=" + c.address + "\nusername=" + c.user + "\n").toUtf8());
        LeggiINI();
        FrmPref()->hide();
        ASSERT_EQ(Module1::IndirizzoIP, c.address);
        ASSERT_EQ(Module1::Username, c.user);
        Module1::Password = appliance.password();
        FrmMain()->TxtLog()->SetText("log della volta prima");

        Module1::DojoB("Docs.conf");

        EXPECT_EQ(FrmMain()->TxtLog()->Text(), QStringLiteral("log della volta prima\rBackup Job Docs non eseguito: "
                                                              "il campo \"%1\" in parametri.db inizia con \"-\"")
                                                   .arg(c.field));
        // Not even the exclusion list was touched.
        EXPECT_FALSE(QFileInfo::exists(dataDir() + "/conf/Docs.exclude"));
        EXPECT_FALSE(QFileInfo::exists(dataDir() + "/log/Docs.doc"));
    }
    QTest::qWait(1500);  // time for a late notice
    EXPECT_EQ(appliance.requests(), QStringList());
    EXPECT_EQ(QDir(appliance.moduleDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The main window's own timer, on its own connection, keeps ticking while a
// run that its tick started is under way. Job B's minute shows during job
// A's run, and then the clock jumps 4 h ahead, beyond any catch-up: B runs
// right after A. (Qt fires a timer again only once its firing is over, so a
// run started from inside the firing would hear no tick until it ended, and
// B's minute would be lost.)
TEST_F(BackupRun, TheMainWindowsTimerTicksDuringARunItStarted)
{
    writeJob("A", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    writeJob("B", "ORARI=21:06\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    const QDateTime start = QDateTime::fromString("2026-12-14T21:05:10", Qt::ISODate);  // a Monday
    platform::SetNowForTest(start);
    QTimer* timer = FrmMain()->Timer1();
    QObject scope;  // the connections below end with the test
    int timeouts = 0;
    int timeoutsDuringARun = 0;
    QObject::connect(timer, &QTimer::timeout, &scope, [&] {
        ++timeouts;
        timeoutsDuringARun += jobs::RunUnderWay() ? 1 : 0;
    });

    // The wall clock, going on by itself: B's minute once A's run is under
    // way; 4 h later once three firings of the timer have come since (a tick
    // has then seen B's minute), or, when the timer does not fire, 100 ms
    // after A's log reached the appliance, inside the run's final pause.
    enum class Face { A, B, FourHoursOn } face = Face::A;
    int timeoutsAtB = 0;
    int wallFiringsSinceALog = 0;
    QTimer wall;
    QObject::connect(&wall, &QTimer::timeout, [&] {
        if (face == Face::A && jobs::RunUnderWay()) {
            platform::SetNowForTest(start.addSecs(60));
            timeoutsAtB = timeouts;
            face = Face::B;
        } else if (face == Face::B) {
            if (QFileInfo::exists(onAppliance(host + "/A.doc")))
                ++wallFiringsSinceALog;
            if (timeouts >= timeoutsAtB + 3 || wallFiringsSinceALog >= 10) {
                platform::SetNowForTest(start.addSecs(60 + 4 * 3600));
                face = Face::FourHoursOn;
            }
        }
    });
    wall.start(10);
    timer->start(20);

    const bool bothRan = QTest::qWaitFor([&] { return jobsNoticed().size() >= 2; }, 20000);
    timer->stop();
    wall.stop();
    EXPECT_TRUE(bothRan) << "B did not run after A; the timer fired " << timeoutsDuringARun
                         << " times during a run; notices: " << appliance.requests().join("\n").toStdString();
    EXPECT_TRUE(face == Face::FourHoursOn) << "the clock did not jump during A's run";
    QTest::qWait(300);
    EXPECT_EQ(jobsNoticed(), QStringList({"A", "B"}));
    EXPECT_EQ(hostNotices(), 2) << appliance.requests().join("\n").toStdString();
}

// A job's minute that shows twice while it waits behind a run (the clock
// goes back 4 h and forward again: each a new time) still runs it once.
TEST_F(BackupRun, AJobWhoseMinuteShowsTwiceDuringARunRunsOnceAfterIt)
{
    writeJob("A", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    writeJob("B", "ORARI=21:06\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    const QDateTime start = QDateTime::fromString("2026-12-14T21:05:10", Qt::ISODate);  // a Monday
    platform::SetNowForTest(start);
    const QDateTime faces[] = {start.addSecs(60), start.addSecs(60 - 4 * 3600), start.addSecs(60)};
    int shown = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (jobs::RunUnderWay() && shown < 3)
            platform::SetNowForTest(faces[shown++]);
        FrmMain()->Timer1_Action();
    });
    ticker.start(20);
    {
        const Deadline deadline(60000, "the run and the job due during it did not end");
        FrmMain()->Timer1_Action();
    }
    ticker.stop();

    EXPECT_EQ(shown, 3) << "the ticks did not come during the run";
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsNoticed().size() >= 2; }, 10000))
        << appliance.requests().join("\n").toStdString();
    QTest::qWait(300);
    EXPECT_EQ(jobsNoticed(), QStringList({"A", "B"}));
    EXPECT_EQ(hostNotices(), 2) << appliance.requests().join("\n").toStdString();
}

// The agent ends (a quit signal) during a run while another job waits for it:
// the waiting job does not start, and the appliance hears of no host without
// a name, whether the end comes while the run gets ready or during its
// transfer. The end cannot be undone in a process: each case runs in a copy
// of the test program.
TEST_F(BackupRun, OnceTheAgentEndsNoJobStartsAndNoNoticeLacksItsHost)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeJob("Primo", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    writeJob("Secondo", "ORARI=21:06\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    const struct {
        const char* when;
        bool afterTheHostNotice;
        std::string notices;
    } cases[] = {
        {"while the run gets ready", false, "host notices: \n"},
        {"during the transfer", true, "host notices: GET /mkpc\\.php\\?PC=" + host.toStdString() + " HTTP[^|]*\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        EXPECT_EXIT(
            {
                platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:10", Qt::ISODate));  // a Monday
                // A tick served during the run finds Secondo due, and the agent ends.
                QTimer ticker;
                QObject::connect(&ticker, &QTimer::timeout, [&] {
                    if (!jobs::RunUnderWay() || platform::Shell::Ending())
                        return;
                    if (c.afterTheHostNotice && appliance.requests().filter("GET /mkpc.php").isEmpty())
                        return;
                    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:06:10", Qt::ISODate));
                    FrmMain()->Timer1_Action();
                    platform::Shell::EndAll();
                });
                ticker.start(5);
                FrmMain()->Timer1_Action();
                QTest::qWait(1500);  // the notices leave from a thread of their own
                const QStringList notices = appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php"));
                std::fprintf(stderr, "host notices: %s\n", qPrintable(notices.join(" | ")));
                std::_Exit(platform::Shell::Ending() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), c.notices);
    }
}

struct ClockMoves {
    const char* name;
    const char* zone;
    const char* firstTickUtc;
    int ticks;  // one a minute of the timer
    int stepAfterTick;
    int stepSeconds;
    std::vector<std::pair<const char*, const char*>> jobs;  // name, "ORARI=..." and weekday lines
};

void PrintTo(const ClockMoves& c, std::ostream* os) { *os << c.name; }

class BackupRunClock : public BackupRun, public ::testing::WithParamInterface<ClockMoves> {};

// Ticks a minute apart while the local clock moves: each job due runs once.
TEST_P(BackupRunClock, EachJobDueRunsOnce)
{
    const ClockMoves& c = GetParam();
    for (const auto& [job, schedule] : c.jobs)
        writeJob(job, QByteArray(schedule) + "\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    const QTimeZone zone(c.zone);
    ASSERT_TRUE(zone.isValid());
    QDateTime wall = QDateTime::fromString(QLatin1String(c.firstTickUtc), Qt::ISODate);
    for (int tick = 0; tick < c.ticks; ++tick) {
        platform::SetNowForTest(wall.toTimeZone(zone));
        FrmMain()->Timer1_Action();
        wall = wall.addSecs(60 + (tick == c.stepAfterTick ? c.stepSeconds : 0));
    }

    QStringList ran;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return appliance.requests().filter("GET /slog.php").size() >= static_cast<int>(c.jobs.size()); }, 10000))
        << appliance.requests().join("\n").toStdString();
    QTest::qWait(300);
    QStringList expected;
    for (const auto& [job, schedule] : c.jobs)
        expected.append(job);
    for (const QString& request : appliance.requests().filter("GET /slog.php"))
        ran.append(request.section("&JOB=", 1).section('&', 0, 0));
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(appliance.requests().filter(QRegularExpression("^GET /mkpc\\.php")).size(), expected.size());
}

// 29 March 2026, Rome: 02:00 CET is 03:00 CEST. 25 October 2026: 03:00 CEST is 02:00 CET.
INSTANTIATE_TEST_SUITE_P(
    Changes, BackupRunClock,
    ::testing::Values(
        ClockMoves{"StepBack90s", "UTC", "2026-12-14T21:04:10Z", 6, 1, -90,
                   {{"A", "ORARI=21:05\rLUNED"}, {"B", "ORARI=21:06\rLUNED"}}},
        ClockMoves{"StepForward40s", "UTC", "2026-12-14T21:04:50Z", 4, 0, 40,
                   {{"A", "ORARI=21:05\rLUNED"}, {"B", "ORARI=21:06\rLUNED"}}},
        ClockMoves{"SummerTimeStartsInRome", "Europe/Rome", "2026-03-29T00:58:30Z", 4, -1, 0,
                   {{"Due", "ORARI=02:00\rDOMEN"}, {"Due30", "ORARI=02:30\rDOMEN"}, {"Tre", "ORARI=03:01\rDOMEN"}}},
        ClockMoves{"SummerTimeEndsInRome", "Europe/Rome", "2026-10-25T00:28:30Z", 80, -1, 0,
                   {{"Due30", "ORARI=02:30\rDOMEN"}, {"Due45", "ORARI=02:45\rDOMEN"}}}),
    [](const ::testing::TestParamInfo<ClockMoves>& info) { return std::string(info.param.name); });

// A job log that the removal before the run cannot take away holds an earlier
// run: it is not uploaded as this run's, the log area says why, and the
// appliance is not told of the run.
TEST_F(BackupRun, AnOldLogThatCannotBeRemovedIsNotUploaded)
{
    writeJob("Docs", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    const QString oldLog = dataDir() + "/log/Docs.doc";
    pelktest::WriteBytes(oldLog, "log della volta prima\n");
    // Immutable: not even root removes it.
    if (platform::Shell().Execute("chattr +i " + platform::ShellQuote(oldLog)).status != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    struct Mutable {
        QString path;
        ~Mutable() { platform::Shell().Execute("chattr -i " + platform::ShellQuote(path)); }
    } restore{oldLog};

    Module1::DojoB("Docs");

    EXPECT_EQ(pelktest::ReadBytes(onAppliance(host + source + "/note.txt")), "note");
    EXPECT_FALSE(QFileInfo::exists(onAppliance(host + "/Docs.doc"))) << "the earlier run's log was uploaded";
    EXPECT_EQ(FrmMain()->TxtLog()->Text(), "Impossibile eliminare il log precedente " + oldLog +
                                               "\rIl log non è stato inviato all'appliance");
    expectNoRunNotice("Docs");
}

// An error that stops a scheduled run is reported once the tick is over:
// the report's box, waiting inside the tick, would hold the timer.
TEST_F(BackupRun, AnErrorInAScheduledRunIsReportedAfterTheTick)
{
    writeJob("Nightly", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    // A folder list that cannot be read stops the run.
    ASSERT_TRUE(QFile::remove(dataDir() + "/conf/Nightly.files"));
    ASSERT_TRUE(QDir().mkpath(dataDir() + "/conf/Nightly.files"));
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday

    EXPECT_NO_THROW(FrmMain()->Timer1_Action());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_FALSE(jobs::RunUnderWay()) << "the stopped run still counts as under way";

    QTest::qWait(50);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Errore non gestito: ")) << messages[0].toStdString();
}

// Nobody may be there to answer that report: its box is shown without
// waiting, and the event loop goes on meanwhile.
TEST_F(BackupRun, TheReportOfAnErrorInAScheduledRunDoesNotWait)
{
    writeJob("Nightly", "ORARI=21:05\rLUNED\rEMAIL=\r", {source + "/"});
    FrmMain()->Lsconfig();
    ASSERT_TRUE(QFile::remove(dataDir() + "/conf/Nightly.files"));
    ASSERT_TRUE(QDir().mkpath(dataDir() + "/conf/Nightly.files"));
    platform::SetNowForTest(QDateTime::fromString("2026-12-14T21:05:30", Qt::ISODate));  // a Monday
    platform::SetMsgBoxSink({});
    auto shownBox = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    // A box that waits after all is closed after a bound, so that the test fails instead of hanging.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QMessageBox* box = shownBox())
            box->done(QMessageBox::Ok);
    });
    closer.start(3000);

    FrmMain()->Timer1_Action();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(50);
    EXPECT_LT(clock.elapsed(), 1000) << "the report's box waited for an answer";
    QMessageBox* box = shownBox();
    ASSERT_TRUE(box) << "the error was not reported";
    EXPECT_TRUE(box->text().startsWith("Errore non gestito: ")) << box->text().toStdString();
    box->close();
}

}  // namespace
