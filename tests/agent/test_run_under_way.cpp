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
#include <optional>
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

// The visible window of the agent whose title matches `title`, once it is there.
std::optional<DesktopSession::Window> WaitForTitledWindow(const DesktopSession& session, const QString& title,
                                                          int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QStringList ids = session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), title})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const DesktopSession::Window& window : session.visibleAgentWindows())
            if (ids.contains(window.id))
                return window;
        if (deadline.hasExpired())
            return std::nullopt;
        QTest::qWait(200);
    }
}

// A click at a point of a window, in the window's own pixels.
void ClickAt(const DesktopSession& session, const DesktopSession::Window& window, int x, int y)
{
    session.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window.id, QString::number(x),
                     QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// What tells one version of a file from the next: the job files are written
// whole under another name and renamed into place.
QString FileIdentity(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1 %2.%3").arg(info.st_ino).arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec);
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

// Clicks on the job editor's "Esegui Ora" and "Salva" while a scheduled run
// holds input back are dropped: nothing runs or is written because of them,
// during the run or after it. The same click after the run does act.
TEST_F(RunUnderWay, ClicksDuringAScheduledRunAreDropped)
{
    // About ten seconds of transfer.
    PrepareSlowRun(16 * 1024, 160);
    if (HasFatalFailure())
        return;
    // Ticks at 21:03:55 and 21:04:55, when nothing is due (time to open the
    // editor), and at 21:05:55.
    const auto session = StartSession(tmp.path(), Tray::Before, AgentAt(QStringLiteral("2026-12-14 21:02:55"), kSpeed),
                                      AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";
    const auto icon = session->waitForStatusItem(20000);
    ASSERT_TRUE(icon) << "no status item";

    // "Console" shows the main window; a click on the job's row opens its editor.
    ASSERT_TRUE(session->chooseFromMenu(*icon, 0));
    const auto main = WaitForTitledWindow(*session, QStringLiteral("^PelkAgent Ver"), 10000);
    ASSERT_TRUE(main) << "no main window";
    ClickAt(*session, *main, 20 + 60, 37 + 8);
    const auto editor = WaitForTitledWindow(*session, QStringLiteral("^Backup Job$"), 10000);
    ASSERT_TRUE(editor) << "no job editor";
    // The editor's buttons sit at the foot of its fixed content, under the menu bar.
    const int buttonsY = editor->height - 384 + 338 + 10;
    const int eseguiOraX = 276 + 44;
    const int salvaX = 394 + 44;

    const QStringList jobFiles{dataFolder + QStringLiteral("/conf/Nightly.conf"),
                               dataFolder + QStringLiteral("/conf/Nightly.files"),
                               dataFolder + QStringLiteral("/conf/Nightly.exclude")};
    ASSERT_TRUE(link->waitForBytesToAppliance(16 * 1024, Real(210) + 20000)) << "the scheduled run did not start";
    ASSERT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 0) << "the run ended too soon for the test";
    QStringList identities;
    for (const QString& file : jobFiles)
        identities.append(FileIdentity(file));

    ClickAt(*session, *editor, eseguiOraX, buttonsY);
    ClickAt(*session, *editor, salvaX, buttonsY);

    ASSERT_TRUE(appliance->waitForRequest(QStringLiteral("GET /slog.php"), 60000)) << "the run did not end";
    // Time for clicks held back until the run's end to act.
    QTest::qWait(3000);
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 1)
        << "a click made during the run ran the job again: "
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    QStringList after;
    for (const QString& file : jobFiles)
        after.append(FileIdentity(file));
    EXPECT_EQ(after.join(QStringLiteral(" ; ")).toStdString(), identities.join(QStringLiteral(" ; ")).toStdString())
        << "a click made during the run saved the job";
    EXPECT_TRUE(WaitForTitledWindow(*session, QStringLiteral("^Backup Job$"), 0)) << "the editor was hidden or closed";

    // The same click once the run is over runs the job.
    ClickAt(*session, *editor, eseguiOraX, buttonsY);
    const QDeadlineTimer secondRun(20000);
    while (RequestsStartingWith(QStringLiteral("GET /mkpc.php")) < 2 && !secondRun.hasExpired())
        QTest::qWait(100);
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 2) << "the click does not reach \"Esegui Ora\"";
}

}  // namespace
