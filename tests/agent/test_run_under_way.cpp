// The built program during a long transfer: the appliance behind a slow link,
// so that the agent can be ended, lose its display, or be clicked while its
// rsync is still sending. The agent's clock runs six times as fast under
// faketime, so that its first ticks come within seconds.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "SlowLink.h"
#include "TestAppliance.h"
#include "TestSupport.h"

namespace {

using namespace e2e;

constexpr int kSpeed = 6;
// Due every day at 21:05.
const QByteArray kAt2105 = "ORARI=21:05\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=\r";

// Real milliseconds for a span of the agent's seconds.
int Real(int agentSeconds) { return agentSeconds * 1000 / kSpeed; }

QString Pids(const QList<qint64>& pids)
{
    QStringList text;
    for (const qint64 pid : pids)
        text.append(QString::number(pid));
    return text.join(QLatin1Char(' '));
}

class RunUnderWay : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_THROW(appliance = std::make_unique<pelktest::TestAppliance>());
    }

    void TearDown() override
    {
        // A process of a run that outlived its agent does not outlive the test.
        if (link)
            for (const qint64 pid : ProcessesMentioning(RunMarker()))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // Puts the slow link in front of the appliance and the job "Nightly" with
    // `kilobytes` of data that does not compress in front of the agent.
    void PrepareSlowRun(int bytesPerSecond, int kilobytes)
    {
        link = std::make_unique<SlowLink>(appliance->address(), bytesPerSecond);
        ASSERT_TRUE(link->listening()) << "no free loopback address for the slow link";
        PrepareAgentFolder(link->address(), appliance->user(), appliance->password());
        const QString source = tmp.path() + QStringLiteral("/sorgente");
        QByteArray data(kilobytes * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        pelktest::WriteBytes(source + QStringLiteral("/dati.bin"), data);
        WriteJob(QStringLiteral("Nightly"), kAt2105, {source});
    }

    // What every process of a run against the slow link has on its command line.
    QString RunMarker() const { return link->address() + QStringLiteral("::agent"); }

    qint64 WaitForAgentProcess(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QList<qint64> pids = AgentProcesses(dataHome);
            if (pids.size() == 1)
                return pids.first();
            QTest::qWait(100);
        }
        return -1;
    }

    int RequestsStartingWith(const QString& prefix) const
    {
        return appliance->requests().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix))).size();
    }

    std::unique_ptr<pelktest::TestAppliance> appliance;
    std::unique_ptr<SlowLink> link;
};

struct Ending {
    const char* name;
    int signal;  // 0: the display goes away
};

class EndedDuringATransfer : public RunUnderWay, public ::testing::WithParamInterface<Ending> {};

// However the agent ends during a transfer, no process of the run goes on
// after it (rsync may outlive its sh by minutes, flushing to a slow link),
// and the appliance, which got no log of this run, is not told of it.
TEST_P(EndedDuringATransfer, NoProcessOfTheRunOutlivesTheAgentAndNoRunIsNotified)
{
    PrepareSlowRun(8 * 1024, 2048);
    if (HasFatalFailure())
        return;
    // The first tick comes one minute of the agent's clock after the start.
    const auto session = StartSession(tmp.path(), Tray::Before, AgentAt(QStringLiteral("2026-12-14 21:04:50"), kSpeed),
                                      AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";
    ASSERT_TRUE(link->waitForBytesToAppliance(32 * 1024, Real(90) + 20000)) << "the transfer did not get under way";
    ASSERT_FALSE(ProcessesMentioning(RunMarker()).isEmpty()) << "no rsync under way";

    if (GetParam().signal) {
        const qint64 pid = WaitForAgentProcess(5000);
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), GetParam().signal);
    } else {
        ASSERT_TRUE(session->endDisplayServer()) << "no X server in the session";
    }
    // Five seconds of grace before the kill, in the agent's clock.
    const QDeadlineTimer agentEnd(20000);
    while (!AgentProcesses(dataHome).isEmpty() && !agentEnd.hasExpired())
        QTest::qWait(100);
    ASSERT_TRUE(AgentProcesses(dataHome).isEmpty()) << "the agent did not end";
    const QList<qint64> left = ProcessesMentioning(RunMarker());
    EXPECT_TRUE(left.isEmpty()) << "processes of the run outlived the agent: " << Pids(left).toStdString();
    for (const qint64 pid : left)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(session->finished(10000)) << "the session did not end after the agent";
    if (GetParam().signal)
        EXPECT_EQ(session->exitCode(), 0);

    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 1) << "the run did not start";
    QTest::qWait(1000);
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 0)
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedDuringATransfer,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT},
                                           Ending{"SIGHUP", SIGHUP}, Ending{"DisplayLost", 0}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
