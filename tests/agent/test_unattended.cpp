// The built program left alone: an appliance that stops answering, a message
// nobody reads, two starts, a tray host that comes up late, logout signals
// and no display at all. The agent's clock runs six times as fast under
// faketime (its timer and the rsync it starts alike), so that minutes of the
// agent's time pass in seconds.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "SilentAppliance.h"
#include "TestAppliance.h"
#include "TestSupport.h"

namespace {

using namespace e2e;

constexpr int kSpeed = 6;
// The first tick comes one minute of the agent's clock after the start.
const QString kStart = QStringLiteral("2026-12-14 21:04:50");
// Due every day at 21:05 and at 21:07.
const QByteArray kAt2105 = "ORARI=21:05\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=\r";
const QByteArray kAt2107 = "ORARI=21:07\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=\r";

// Real milliseconds for a span of the agent's seconds.
int Real(int agentSeconds) { return agentSeconds * 1000 / kSpeed; }

class Unattended : public EndToEndTest {
protected:
    // The agent started with a job due at its first tick, whose transfer has
    // reached the silent appliance.
    void StartNightlyRunAgainst(SilentAppliance& appliance, std::unique_ptr<DesktopSession>& session)
    {
        ASSERT_TRUE(appliance.listening()) << "no free loopback address for the silent appliance";
        PrepareAgentFolder(appliance.address(), QStringLiteral("pelkagent"), QStringLiteral("segreto"));
        WriteJob(QStringLiteral("Nightly"), kAt2105, {MakeSource()});
        if (HasFatalFailure())
            return;
        session = StartSession(tmp.path(), Tray::Before, AgentAt(kStart, kSpeed), AgentEnvironment());
        ASSERT_TRUE(session) << "no X display";
        ASSERT_TRUE(appliance.waitForRsyncConnections(1, Real(90))) << "the transfer did not start";
    }

};

// A transfer that gets no answer ends after rsync's bound of 120 s, and the
// run goes on: the log upload, which gets none either and ends the same way.
// The appliance got no log, so it is not told of the run.
TEST_F(Unattended, ASilentApplianceEndsTheTransferAndTheUploadAndTheRunGoesOn)
{
    SilentAppliance appliance;
    std::unique_ptr<DesktopSession> session;
    StartNightlyRunAgainst(appliance, session);
    if (HasFatalFailure())
        return;
    const qint64 transferAt = appliance.rsyncConnectionTimes().value(0);
    // Each command waits 120 s for a word, and rsync looks every 60 s.
    ASSERT_TRUE(appliance.waitForRsyncConnections(2, Real(200) + 20000)) << "the transfer still waits";
    const qint64 uploadAt = appliance.rsyncConnectionTimes().value(1);
    EXPECT_GE(uploadAt - transferAt, Real(120) - 2000) << "the transfer was cut before its bound";
    const QString destination = appliance.address() + QStringLiteral("::agent");
    const QDeadlineTimer uploadEnd(Real(200) + 20000);
    while (!ProcessesMentioning(destination).isEmpty() && !uploadEnd.hasExpired())
        QTest::qWait(200);
    EXPECT_TRUE(ProcessesMentioning(destination).isEmpty()) << "the log upload still waits";
    // The run's closing pause, and time for a notice to arrive.
    QTest::qWait(2000);
    EXPECT_GE(appliance.waitForRequest(QStringLiteral("GET /mkpc.php?PC="), 0), 0);
    EXPECT_LT(appliance.waitForRequest(QStringLiteral("GET /slog.php"), 0), 0)
        << "the appliance was told of a run whose log it did not get; requests: "
        << appliance.requests().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(session->running()) << "the agent lives on after the run";
}

// A missing folder is told in a box that nobody closes; the job due two
// minutes later runs all the same.
TEST_F(Unattended, AMessageNobodyAnswersHoldsUpNoLaterJob)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    const QString source = MakeSource();
    WriteJob(QStringLiteral("Primo"), kAt2105, {tmp.path() + QStringLiteral("/sparita"), source});
    WriteJob(QStringLiteral("Secondo"), kAt2107, {source});
    if (HasFatalFailure())
        return;

    const auto session = StartSession(tmp.path(), Tray::Before, AgentAt(kStart, kSpeed), AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    const QString host = ShortHostName();
    const QString slog = QStringLiteral("GET /slog.php?PC=") + host + QStringLiteral("&JOB=");
    EXPECT_TRUE(appliance->waitForRequest(slog + QStringLiteral("Primo&"), Real(120) + 20000));
    // The box about the missing folder stays open, unanswered.
    const auto box = session->waitForWindow(
        [](const DesktopSession::Window& w) { return w.width > 64 && w.height > 64; }, 10000);
    EXPECT_TRUE(box) << "the missing folder was not told";
    EXPECT_TRUE(appliance->waitForRequest(slog + QStringLiteral("Secondo&"), Real(180) + 20000))
        << "the job due later did not run; requests: " << appliance->requests().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pelktest::ReadBytes(appliance->moduleDir() + QLatin1Char('/') + host + source +
                                  QStringLiteral("/note.txt")),
              "note\n");
    EXPECT_TRUE(session->running());
}

// A job whose one folder is gone runs each day, and nobody answers the box
// that tells it: the next day's run raises that box and opens no second one.
TEST_F(Unattended, ABoxNobodyAnswersShowsOnceOverTwoDays)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    WriteJob(QStringLiteral("Vanish"), kAt2105, {tmp.path() + QStringLiteral("/sparita")});
    if (HasFatalFailure())
        return;

    ClockFile clock(tmp.path() + QStringLiteral("/faketime"), kSpeed);
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-14T21:04:40Z"), Qt::ISODate);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto session = StartSession(tmp.path(), Tray::Before, clock.AgentCommand(start), AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";
    const QString slog = QStringLiteral("GET /slog.php?PC=") + ShortHostName() + QStringLiteral("&JOB=Vanish&");
    const auto runs = [&] { return appliance->requests().filter(slog).size(); };
    const auto boxes = [&] {
        QStringList ids;
        for (const DesktopSession::Window& window : session->visibleAgentWindows())
            if (window.width > 64 && window.height > 64)
                ids.append(window.id);
        return ids;
    };

    // The first tick, at 21:05:40, runs the job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() >= 1; }, Real(120) + 20000)) << "the first day's run did not end";
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes().size() == 1; }, 10000)) << "the missing folder was not told";
    const QStringList first = boxes();

    // The next day, a little before 21:05: the tick at 21:05 runs it again.
    const qint64 agentNow = start.toSecsSinceEpoch() + sinceStart.elapsed() * kSpeed / 1000;
    clock.Move(start.addDays(1).toSecsSinceEpoch() - agentNow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() >= 2; }, Real(180) + 20000))
        << "the next day's run did not end; requests: " << appliance->requests().join(QLatin1Char('\n')).toStdString();
    // The box is told before the transfer, well before the run's notice.
    QTest::qWait(2000);
    EXPECT_EQ(boxes(), first) << "the same box again, beside the one on show";
    EXPECT_EQ(runs(), 2);
    EXPECT_TRUE(session->running());
}

// Started twice at once: one copy ends at once with status 0 and one line,
// the other goes on, shows one item and runs the due job once.
TEST_F(Unattended, ASecondCopyEndsAtOnceAndTheFirstRunsEachJobOnce)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    WriteJob(QStringLiteral("Nightly"), kAt2105, {MakeSource()});
    if (HasFatalFailure())
        return;

    // Each copy's standard error and status land in a file of its own; the
    // status is written under another name and renamed into place, so that
    // it is whole once it is there.
    const QString script = QStringLiteral(
        "folder=$1; shift; "
        "for n in 1 2; do ( \"$@\" 2>\"$folder/copy$n.err\"; echo $? >\"$folder/copy$n.part\"; "
        "mv \"$folder/copy$n.part\" \"$folder/copy$n.status\" ) & done; wait");
    QStringList command{QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("copies"), tmp.path()};
    command += AgentAt(kStart, kSpeed);
    const auto session = StartSession(tmp.path(), Tray::Before, command, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    const QDeadlineTimer oneEnded(10000);
    auto ended = [&] {
        QStringList copies;
        for (const char* copy : {"copy1", "copy2"})
            if (QFileInfo::exists(tmp.path() + QLatin1Char('/') + QLatin1String(copy) + QStringLiteral(".status")))
                copies.append(QLatin1String(copy));
        return copies;
    };
    while (ended().isEmpty() && !oneEnded.hasExpired())
        QTest::qWait(100);
    ASSERT_EQ(ended().size(), 1) << "exactly one copy ends at once";
    const QString second = tmp.path() + QLatin1Char('/') + ended().first();
    EXPECT_EQ(pelktest::ReadBytes(second + QStringLiteral(".status")), "0\n");
    const QByteArray said = pelktest::ReadBytes(second + QStringLiteral(".err"));
    EXPECT_EQ(said.count('\n'), 1) << said.constData();
    EXPECT_TRUE(said.endsWith('\n')) << said.constData();

    ASSERT_TRUE(session->waitForStatusItem(20000));
    QTest::qWait(1000);
    EXPECT_EQ(session->visibleStatusItems().size(), 1);

    const QString mkpc = QStringLiteral("GET /mkpc.php?PC=");
    ASSERT_TRUE(appliance->waitForRequest(QStringLiteral("GET /slog.php"), Real(120) + 20000));
    // Another minute of the agent's time: no second run of 21:05.
    QTest::qWait(Real(70));
    EXPECT_EQ(appliance->requests().filter(QRegularExpression(QStringLiteral("^GET /mkpc\\.php"))).size(), 1)
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(AgentProcesses(dataHome).size(), 1);
    EXPECT_TRUE(session->running());
}

// At login the panel may come up after the agent: the agent waits for it.
TEST_F(Unattended, ATrayHostThatComesUpLateGetsTheStatusItem)
{
    PrepareAgentFolder(QStringLiteral("127.0.0.1"), QStringLiteral("pelkagent"), QStringLiteral("segreto"));
    if (HasFatalFailure())
        return;
    const auto session = StartSession(tmp.path(), Tray::After, {QStringLiteral(PELK_AGENT_BINARY)}, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    EXPECT_TRUE(session->waitForStatusItem(25000)) << "no status item once the tray is up";
    QTest::qWait(1000);
    EXPECT_EQ(session->visibleAgentWindows().size(), 1) << "the status item is the only window: no message";
    EXPECT_TRUE(session->running());
}

struct QuitSignal {
    const char* name;
    int number;
};

class QuitBySignal : public Unattended, public ::testing::WithParamInterface<QuitSignal> {};

// Logout and shutdown end the agent the way "Termina" does: status 0.
TEST_P(QuitBySignal, WhileIdleTheAgentEndsWithStatusZero)
{
    PrepareAgentFolder(QStringLiteral("127.0.0.1"), QStringLiteral("pelkagent"), QStringLiteral("segreto"));
    if (HasFatalFailure())
        return;
    const auto session = StartSession(tmp.path(), Tray::Before, {QStringLiteral(PELK_AGENT_BINARY)}, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";
    ASSERT_TRUE(session->waitForStatusItem(20000));
    const qint64 pid = WaitForAgentProcess(5000);
    ASSERT_GT(pid, 0);

    ::kill(static_cast<pid_t>(pid), GetParam().number);
    ASSERT_TRUE(session->finished(10000)) << "the agent did not end";
    EXPECT_EQ(session->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitBySignal,
                         ::testing::Values(QuitSignal{"SIGTERM", SIGTERM}, QuitSignal{"SIGINT", SIGINT},
                                           QuitSignal{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<QuitSignal>& info) { return std::string(info.param.name); });

// SIGTERM during a run ends the run's rsync with the agent.
TEST_F(Unattended, SigtermDuringARunEndsTheAgentAndItsRsync)
{
    SilentAppliance appliance;
    std::unique_ptr<DesktopSession> session;
    StartNightlyRunAgainst(appliance, session);
    if (HasFatalFailure())
        return;
    const QString destination = appliance.address() + QStringLiteral("::agent");
    ASSERT_FALSE(ProcessesMentioning(destination).isEmpty()) << "no rsync under way";
    const qint64 pid = WaitForAgentProcess(5000);
    ASSERT_GT(pid, 0);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(session->finished(10000)) << "the agent did not end";
    EXPECT_EQ(session->exitCode(), 0);
    QTest::qWait(500);
    EXPECT_TRUE(ProcessesMentioning(destination).isEmpty()) << "an rsync of the run outlived the agent";
}

struct NoDisplay {
    const char* name;
    const char* display;  // nullptr: not set
};

class WithoutDisplay : public Unattended, public ::testing::WithParamInterface<NoDisplay> {};

// No display: one line that says so, and a status that is not 0.
TEST_P(WithoutDisplay, TheAgentSaysSoInOneLineAndFails)
{
    QProcessEnvironment environment = AgentEnvironment();
    if (GetParam().display)
        environment.insert(QStringLiteral("DISPLAY"), QLatin1String(GetParam().display));
    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.start(QStringLiteral(PELK_AGENT_BINARY), {});
    ASSERT_TRUE(agent.waitForFinished(15000));
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit) << "the agent crashed";
    EXPECT_NE(agent.exitCode(), 0);
    const QByteArray said = agent.readAllStandardError();
    EXPECT_EQ(said.count('\n'), 1) << said.constData();
    EXPECT_TRUE(said.contains("no display")) << said.constData();
}

INSTANTIATE_TEST_SUITE_P(Displays, WithoutDisplay,
                         ::testing::Values(NoDisplay{"Unset", nullptr}, NoDisplay{"Unreachable", ":987"}),
                         [](const ::testing::TestParamInfo<NoDisplay>& info) { return std::string(info.param.name); });

}  // namespace
