// The built program as a user meets it: pelkagent on an X display of its own
// (Xvfb), with or without the tray host trayer, its own home and data
// folder, and the test appliance on a loopback address.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "TestAppliance.h"
#include "TestSupport.h"

namespace {

using namespace e2e;

TEST_F(EndToEndTest, TheDueJobRunsOnTheTickWhileTheAgentStaysInTheTray)
{
    std::unique_ptr<pelktest::TestAppliance> appliance;
    ASSERT_NO_THROW(appliance = std::make_unique<pelktest::TestAppliance>());
    const QString host = ShortHostName();
    ASSERT_FALSE(host.isEmpty());

    const QString source = tmp.path() + QStringLiteral("/sorgente");
    const QMap<QString, QByteArray> files{
        {QStringLiteral("note.txt"), "prima riga\nseconda riga\n"},
        {QStringLiteral("sotto/dati.bin"), QByteArray("\x00\x01\xff\r\n", 5).repeated(1000)},
        {QStringLiteral("con spazio.txt"), "spazi nel nome\n"},
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        pelktest::WriteBytes(source + QLatin1Char('/') + it.key(), it.value());
    PrepareAgentFolder(appliance->address(), appliance->user(), appliance->password());
    if (HasFatalFailure())
        return;
    WriteJob(QStringLiteral("Nightly"),
             "ORARI=21:05\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=ops@example.org\r", {source});

    // The clock starts at 21:04:50 and runs; the first tick, 60 s after the
    // start, reads 21:05.
    QDeadlineTimer deadline(150000);
    const auto started = StartSession(tmp.path(), Tray::Before, AgentAt(QStringLiteral("2026-12-14 21:04:50")),
                                      AgentEnvironment());
    ASSERT_TRUE(started) << "no X display";
    DesktopSession& session = *started;

    // The item sits in the tray; the main window exists but stays hidden.
    ASSERT_TRUE(session.waitForStatusItem(20000)) << "no status item in the tray";
    // The item asks for a slot wide enough for its title once it is placed.
    const auto icon = session.waitForWindow(
        [](const DesktopSession::Window& w) { return w.width > w.height && w.width <= 160 && w.height <= 64; }, 5000);
    ASSERT_TRUE(icon) << "the tray gives the item no room to show its title";
    EXPECT_TRUE(session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("PelkAgent Ver")}).isEmpty())
        << "the main window hides itself when a user is on file";

    // The tick runs the job: files, log, and both notices arrive.
    const QString hostFolder = appliance->moduleDir() + QLatin1Char('/') + host;
    const QString mkpc = QStringLiteral("GET /mkpc.php?PC=") + host + QLatin1Char(' ');
    const QString slog = QStringLiteral("GET /slog.php?PC=") + host + QStringLiteral("&JOB=Nightly&EMAIL=ops%40example.org ");
    EXPECT_TRUE(appliance->waitForRequest(slog, std::max<qint64>(deadline.remainingTime(), 0)))
        << "requests: " << appliance->requests().join(QLatin1Char('\n')).toStdString();
    const QStringList requests = appliance->requests();
    const auto mkpcAt = std::find_if(requests.begin(), requests.end(), [&](const QString& r) { return r.startsWith(mkpc); });
    const auto slogAt = std::find_if(requests.begin(), requests.end(), [&](const QString& r) { return r.startsWith(slog); });
    EXPECT_TRUE(mkpcAt != requests.end());
    EXPECT_TRUE(mkpcAt < slogAt) << "the host is announced before the job's notice";

    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString arrived = hostFolder + source + QLatin1Char('/') + it.key();
        EXPECT_TRUE(WaitForFile(arrived, std::max<qint64>(deadline.remainingTime(), 0))) << arrived.toStdString();
        EXPECT_EQ(pelktest::ReadBytes(arrived), it.value()) << it.key().toStdString();
    }
    const QString log = hostFolder + QStringLiteral("/Nightly.doc");
    EXPECT_TRUE(WaitForFile(log, std::max<qint64>(deadline.remainingTime(), 0))) << "the job log is uploaded to the host folder";
    EXPECT_TRUE(session.running()) << "the agent lives on after the run";
    EXPECT_TRUE(session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("PelkAgent Ver")}).isEmpty())
        << "the run leaves the main window hidden";

    // "Console" from the tray item's menu shows the main window with its title.
    ASSERT_TRUE(session.chooseFromMenu(*icon, 0)) << "a click on the item opens its menu";
    const QString title = QStringLiteral("PelkAgent Ver %1.%2").arg(PELK_VERSION_MAJOR).arg(PELK_VERSION_MINOR);
    QDeadlineTimer shown(10000);
    while (session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')}).isEmpty() &&
           !shown.hasExpired())
        QTest::qWait(200);
    EXPECT_FALSE(shown.hasExpired()) << "Console did not show the main window";

    // "Termina" ends the agent with status 0.
    ASSERT_TRUE(session.chooseFromMenu(*icon, 4)) << "a click on the item opens its menu";
    ASSERT_TRUE(session.finished(15000)) << "Termina did not end the agent";
    EXPECT_EQ(session.exitCode(), 0);
}

TEST_F(EndToEndTest, WithoutATrayTheAgentSaysSoAndEndsWithStatusZero)
{
    const auto started = StartSession(tmp.path(), Tray::None, {QStringLiteral(PELK_AGENT_BINARY)}, AgentEnvironment());
    ASSERT_TRUE(started) << "no X display";
    DesktopSession& session = *started;

    // The agent gives a tray host 30 s to come up before it says there is none.
    const auto box = session.waitForWindow([](const DesktopSession::Window&) { return true; }, 50000);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_TRUE(session.running()) << "the agent waits for the message to be read";
    EXPECT_TRUE(session.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("PelkAgent Ver")}).isEmpty())
        << "no main window is built";
    EXPECT_EQ(session.visibleAgentWindows().size(), 1) << "the message box is the only window";

    session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box->id});
    session.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(session.finished(15000)) << "the agent did not end after the message";
    EXPECT_EQ(session.exitCode(), 0);
    // The data folder is made for the one-agent lock, and nothing in it.
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "nothing is read or made on the way out";
}

// A killed faketime wrapper leaves a semaphore and shared memory named after
// its process id in /dev/shm. An agent on a fake clock that gets the same
// process id starts all the same.
TEST_F(EndToEndTest, AClockLeftoverNamedAfterTheAgentsProcessIdStopsNoStart)
{
    PrepareAgentFolder(QStringLiteral("127.0.0.1"), QStringLiteral("pelkagent"), QStringLiteral("segreto"));
    if (HasFatalFailure())
        return;
    // sh leaves the names for its own process id, which the command it
    // becomes keeps.
    const QString pidFile = tmp.path() + QStringLiteral("/leftover-pid");
    QStringList command{QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo $$ > \"$0\" && : > /dev/shm/sem.faketime_sem_$$ && "
                                       ": > /dev/shm/faketime_shm_$$ && exec \"$@\""),
                        pidFile};
    command += AgentAt(QStringLiteral("2026-12-14 21:04:50"));
    const auto session = StartSession(tmp.path(), Tray::Before, command, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    const bool started = session->waitForStatusItem(20000).has_value();
    const QByteArray pid = pelktest::ReadBytes(pidFile).trimmed();
    EXPECT_FALSE(pid.isEmpty()) << "the leftover was not made";
    if (!pid.isEmpty())
        for (const QByteArray& name : {"/dev/shm/sem.faketime_sem_" + pid, "/dev/shm/faketime_shm_" + pid})
            QFile::remove(QString::fromLatin1(name));
    EXPECT_TRUE(started) << "no status item: the agent did not start";
}

}  // namespace
