// The built program while its clock moves: libfaketime moves the agent's wall
// clock (and, when sped up, its timer with it), and the appliance's notices
// count the runs. Each job due runs once, neither skipped nor repeated, and
// a job due during a run runs right after it.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "SilentAppliance.h"
#include "TestAppliance.h"
#include "TestSupport.h"

namespace {

using namespace e2e;

QByteArray Daily(const char* time)
{
    return QByteArray("ORARI=") + time + "\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=\r";
}

int CountOf(const QStringList& requests, const char* pattern)
{
    return requests.filter(QRegularExpression(QLatin1String(pattern))).size();
}

QStringList JobsNoticed(const QStringList& requests)
{
    QStringList jobs;
    for (const QString& request : requests.filter(QRegularExpression(QStringLiteral("^GET /slog\\.php"))))
        jobs.append(request.section(QStringLiteral("&JOB="), 1).section(QLatin1Char('&'), 0, 0));
    return jobs;
}

// The jobs noticed, in order, as one line that a failure prints readably.
std::string Noticed(const QStringList& requests)
{
    return JobsNoticed(requests).join(QLatin1Char(' ')).toStdString();
}

class ClockMoves : public EndToEndTest {
protected:
    // The agent's wall clock set by a file that the test rewrites: an offset
    // from the real clock; the timer keeps the real pace.
    QStringList AgentOnMovableClock(const QDateTime& startUtc)
    {
        const QString library = LibFaketime();
        EXPECT_FALSE(library.isEmpty()) << "libfaketime is missing: run scripts/setup-deps";
        clockFile = tmp.path() + QStringLiteral("/faketime");
        SetClock(startUtc);
        return {QStringLiteral("env"), QStringLiteral("TZ=UTC"), QStringLiteral("LD_PRELOAD=") + library,
                QStringLiteral("FAKETIME_TIMESTAMP_FILE=") + clockFile, QStringLiteral("FAKETIME_CACHE_DURATION=1"),
                QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1"), QStringLiteral(PELK_AGENT_BINARY)};
    }
    void SetClock(const QDateTime& wallUtc)
    {
        offset = wallUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
        WriteOffset();
    }
    void MoveClock(qint64 seconds)
    {
        offset += seconds;
        WriteOffset();
    }
    void WriteOffset()
    {
        // Written aside and renamed: the agent never reads half a line.
        pelktest::WriteBytes(clockFile + QStringLiteral(".part"), QStringLiteral("%1%2\n")
                                                                       .arg(offset >= 0 ? "+" : "")
                                                                       .arg(offset)
                                                                       .toUtf8());
        ASSERT_EQ(::rename(QFile::encodeName(clockFile + QStringLiteral(".part")).constData(),
                           QFile::encodeName(clockFile).constData()),
                  0);
    }

    QString clockFile;
    qint64 offset = 0;
};

// Summer time begins in Rome on 29 March 2026: 02:00 CET is 03:00 CEST. The
// jobs of the hour that never shows run at once, each once, in order.
TEST_F(ClockMoves, SummerTimeStartRunsTheJobsOfTheMissingHourAtOnce)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    const QString source = MakeSource();
    WriteJob(QStringLiteral("Due"), Daily("02:00"), {source});
    WriteJob(QStringLiteral("DueEMezza"), Daily("02:30"), {source});
    WriteJob(QStringLiteral("Tre"), Daily("03:01"), {source});
    if (HasFatalFailure())
        return;
    constexpr int kSpeed = 6;
    QStringList command{QStringLiteral("env"), QStringLiteral("TZ=Europe/Rome")};
    command += AgentAt(QStringLiteral("2026-03-29 01:58:50"), kSpeed);
    const auto session = StartSession(tmp.path(), Tray::Before, command, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    // Ticks at 01:59:50 CET, 03:00:50 and 03:01:50 CEST: 30 s of real time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return JobsNoticed(appliance->requests()).size() >= 3; }, 60000))
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(60000 / kSpeed);
    EXPECT_EQ(Noticed(appliance->requests()), "Due DueEMezza Tre");
    EXPECT_EQ(CountOf(appliance->requests(), "^GET /mkpc\\.php"), 3);
    EXPECT_TRUE(session->running());
}

// Summer time ends in Rome on 25 October 2026: 03:00 CEST is 02:00 CET, and
// the face shows 02:00-02:59 twice. The job at 02:58 runs once, the job at
// 03:00 once. The clock runs 20 times as fast: the repeated hour passes in
// three minutes.
TEST_F(ClockMoves, SummerTimeEndRunsTheJobsOfTheRepeatedHourOnce)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    const QString source = MakeSource();
    WriteJob(QStringLiteral("Fine"), Daily("02:58"), {source});
    WriteJob(QStringLiteral("Dopo"), Daily("03:00"), {source});
    if (HasFatalFailure())
        return;
    constexpr int kSpeed = 20;
    // 02:57:50 CEST, given as seconds since the epoch: the face time alone is
    // shown twice that night.
    const qint64 start = QDateTime::fromString(QStringLiteral("2026-10-25T00:57:50Z"), Qt::ISODate).toSecsSinceEpoch();
    QStringList command{QStringLiteral("env"), QStringLiteral("TZ=Europe/Rome"), QStringLiteral("FAKETIME_FMT=%s")};
    command += AgentAt(QString::number(start), kSpeed);
    const auto session = StartSession(tmp.path(), Tray::Before, command, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    // 63 ticks from 02:58:50 CEST to 03:00:50 CET, one every 3 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return JobsNoticed(appliance->requests()).contains(QStringLiteral("Dopo")); },
                                63 * 60000 / kSpeed + 60000))
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(2 * 60000 / kSpeed);
    EXPECT_EQ(Noticed(appliance->requests()), "Fine Dopo");
    EXPECT_EQ(CountOf(appliance->requests(), "^GET /mkpc\\.php"), 2);
    EXPECT_TRUE(session->running());
}

// The wall clock steps back 90 s and later forward 80 s under the running
// agent, whose timer goes on at its pace: the job of the minute shown twice
// runs once, the jobs of the minutes jumped over run at the next tick.
TEST_F(ClockMoves, StepsOfTheWallClockNeitherRepeatNorSkipAJob)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    const QString source = MakeSource();
    WriteJob(QStringLiteral("A"), Daily("21:05"), {source});
    WriteJob(QStringLiteral("B"), Daily("21:06"), {source});
    WriteJob(QStringLiteral("C"), Daily("21:07"), {source});
    if (HasFatalFailure())
        return;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-14T21:04:10Z"), Qt::ISODate);
    const auto session = StartSession(tmp.path(), Tray::Before, AgentOnMovableClock(start), AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    // First tick at 21:05:10: A.
    ASSERT_TRUE(QTest::qWaitFor([&] { return JobsNoticed(appliance->requests()).size() >= 1; }, 90000))
        << "the first tick ran nothing";
    MoveClock(-90);  // ticks at 21:04:40 and 21:05:40
    QTest::qWait(2 * 60000 - 10000);
    EXPECT_EQ(Noticed(appliance->requests()), "A") << "a job ran again after the step back";
    MoveClock(80);  // the next tick at 21:08:00 looks up 21:06, 21:07 and 21:08
    EXPECT_TRUE(QTest::qWaitFor([&] { return JobsNoticed(appliance->requests()).size() >= 3; }, 60000 + 30000))
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(3000);
    EXPECT_EQ(Noticed(appliance->requests()), "A B C");
    EXPECT_EQ(CountOf(appliance->requests(), "^GET /mkpc\\.php"), 3);
    EXPECT_TRUE(session->running());
}

// The wall clock steps back exactly 3 hours under the running agent, between
// the ticks at 10:02 and 10:03: the tick that was to show 10:03 shows 07:03,
// a new time, and the job of 07:03 runs. (A step one minute shorter would be
// a repeat, and no minute up to 10:02 would be looked up again.)
TEST_F(ClockMoves, AStepBackOfExactlyThreeHoursIsANewTime)
{
    const std::unique_ptr<pelktest::TestAppliance> appliance = StartApplianceForAgent();
    ASSERT_TRUE(appliance) << "the test appliance did not start";
    const QString source = MakeSource();
    WriteJob(QStringLiteral("Dieci"), Daily("10:02"), {source});
    WriteJob(QStringLiteral("Sette"), Daily("07:03"), {source});
    if (HasFatalFailure())
        return;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-14T10:01:10Z"), Qt::ISODate);
    const auto session = StartSession(tmp.path(), Tray::Before, AgentOnMovableClock(start), AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    // First tick at 10:02:10: Dieci.
    ASSERT_TRUE(QTest::qWaitFor([&] { return JobsNoticed(appliance->requests()).size() >= 1; }, 90000))
        << "the first tick ran nothing";
    MoveClock(-3 * 3600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return JobsNoticed(appliance->requests()).size() >= 2; }, 60000 + 30000))
        << "the tick after the step ran nothing: " << appliance->requests().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(3000);
    EXPECT_EQ(Noticed(appliance->requests()), "Dieci Sette");
    EXPECT_EQ(CountOf(appliance->requests(), "^GET /mkpc\\.php"), 2);
    EXPECT_TRUE(session->running());
}

// A run against an appliance that has stopped answering lasts until both its
// commands give up; the jobs due at the two minutes inside it run once each,
// after it, one after the other.
TEST_F(ClockMoves, JobsDueDuringALongRunRunRightAfterIt)
{
    SilentAppliance appliance;
    ASSERT_TRUE(appliance.listening()) << "no free loopback address for the silent appliance";
    PrepareAgentFolder(appliance.address(), QStringLiteral("pelkagent"), QStringLiteral("segreto"));
    const QString source = MakeSource();
    WriteJob(QStringLiteral("Primo"), Daily("21:05"), {source});
    WriteJob(QStringLiteral("Secondo"), Daily("21:06"), {source});
    WriteJob(QStringLiteral("Terzo"), Daily("21:07"), {source});
    if (HasFatalFailure())
        return;
    constexpr int kSpeed = 6;
    const auto real = [](int agentSeconds) { return agentSeconds * 1000 / kSpeed; };
    const auto session =
        StartSession(tmp.path(), Tray::Before, AgentAt(QStringLiteral("2026-12-14 21:04:50"), kSpeed), AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";

    // Each run: a transfer and an upload, each given up after 120 to 180 s
    // (rsync looks every half period).
    ASSERT_TRUE(appliance.waitForRsyncConnections(1, real(90))) << "the first run did not start";
    ASSERT_TRUE(appliance.waitForRsyncConnections(6, real(3 * 370) + 30000))
        << "the jobs due during the run did not run after it; rsync connections: "
        << appliance.rsyncConnectionTimes().size();
    QTest::qWait(real(60));
    EXPECT_EQ(appliance.rsyncConnectionTimes().size(), 6) << "a job ran twice";
    EXPECT_EQ(CountOf(appliance.requests(), "^GET /mkpc\\.php"), 3) << appliance.requests().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(session->running());
}

}  // namespace
