// The built program during a long transfer: the appliance behind a slow link,
// so that the agent can be ended, lose its display, be clicked or typed at,
// or show a message while its rsync is still sending. The agent's clock runs
// six times as fast under faketime, so that its first ticks come within
// seconds.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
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

QByteArray Daily(const char* time)
{
    return QByteArray("ORARI=") + time + "\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=\r";
}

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

// The job editor's fixed content (384 pixels high) sits under its menu bar:
// the y of a point of the content, in the window's own pixels.
int EditorY(const DesktopSession::Window& editor, int contentY) { return editor.height - 384 + contentY; }
// Its buttons' middle line.
int EditorButtonsY(const DesktopSession::Window& editor) { return EditorY(editor, 338 + 10); }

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

    // The agent on a clock that starts at `start` and goes kSpeed times as fast.
    std::unique_ptr<DesktopSession> StartAgentAt(const QString& start)
    {
        return StartSession(tmp.path(), Tray::Before, AgentAt(start, kSpeed), AgentEnvironment());
    }

    // What every process of a run against the slow link has on its command line.
    QString RunMarker() const { return link->address() + QStringLiteral("::agent"); }

    // The editor of the job "Nightly", opened from the main window that
    // "Console" shows.
    std::optional<DesktopSession::Window> OpenEditor(const DesktopSession& session,
                                                     const DesktopSession::Window& icon)
    {
        if (!session.chooseFromMenu(icon, 0))
            return std::nullopt;
        const auto main = WaitForTitledWindow(session, QStringLiteral("^PelkAgent Ver"), 10000);
        if (!main)
            return std::nullopt;
        ClickAt(session, *main, 20 + 60, 37 + 8);
        return WaitForTitledWindow(session, QStringLiteral("^Backup Job$"), 10000);
    }

    bool WaitForNewIdentity(const QString& path, const QString& before, int timeoutMs) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (FileIdentity(path) == before && !deadline.hasExpired())
            QTest::qWait(100);
        return FileIdentity(path) != before;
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
    const auto session = StartAgentAt(QStringLiteral("2026-12-14 21:04:50"));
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
    const auto session = StartAgentAt(QStringLiteral("2026-12-14 21:02:55"));
    ASSERT_TRUE(session) << "no X display";
    const auto icon = session->waitForStatusItem(20000);
    ASSERT_TRUE(icon) << "no status item";

    const auto editor = OpenEditor(*session, *icon);
    ASSERT_TRUE(editor) << "no job editor";
    const int buttonsY = EditorButtonsY(*editor);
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

// Keys typed during a run into the fields of the job editor and of the
// parameters window do not land there: "Salva" after the run writes what the
// fields held before it.
TEST_F(RunUnderWay, KeysTypedDuringARunDoNotReachTheAgentsWindows)
{
    // About ten seconds of transfer.
    PrepareSlowRun(16 * 1024, 160);
    if (HasFatalFailure())
        return;
    // A tick at 21:04:55, when nothing is due (time to open the windows), and
    // the run at 21:05:55.
    const auto session = StartAgentAt(QStringLiteral("2026-12-14 21:03:55"));
    ASSERT_TRUE(session) << "no X display";
    const auto icon = session->waitForStatusItem(20000);
    ASSERT_TRUE(icon) << "no status item";

    // Before the run, a click puts the caret in each window's field: the
    // editor's e-mail address, the parameters window's user name.
    const auto editor = OpenEditor(*session, *icon);
    ASSERT_TRUE(editor) << "no job editor";
    ClickAt(*session, *editor, 122 + 80, EditorY(*editor, 37 + 11));
    ASSERT_TRUE(session->chooseFromMenu(*icon, 1));
    const auto pref = WaitForTitledWindow(*session, QStringLiteral("^senza titolo$"), 10000);
    ASSERT_TRUE(pref) << "\"Setup\" showed no parameters window";
    ClickAt(*session, *pref, 135 + 100, 69 + 11);
    ASSERT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 0) << "the run started before the windows were ready";

    const QString settings = dataFolder + QStringLiteral("/conf/Nightly.conf");
    const QString parameters = dataFolder + QStringLiteral("/parametri.db");
    ASSERT_FALSE(pelktest::ReadBytes(parameters).contains("zz"));
    ASSERT_TRUE(link->waitForBytesToAppliance(16 * 1024, Real(150) + 20000)) << "the scheduled run did not start";
    for (const DesktopSession::Window& window : {*editor, *pref}) {
        session->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id});
        session->xdotool({QStringLiteral("type"), QStringLiteral("zz")});
    }
    ASSERT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 0) << "the run ended too soon for the test";
    ASSERT_TRUE(appliance->waitForRequest(QStringLiteral("GET /slog.php"), 60000)) << "the run did not end";

    // The parameters window lies over the editor: its "Salva" first, which hides it.
    const QString parametersBefore = FileIdentity(parameters);
    ClickAt(*session, *pref, 194 + 34, 136 + 10);
    ASSERT_TRUE(WaitForNewIdentity(parameters, parametersBefore, 10000)) << "the parameters were not saved";
    const QString settingsBefore = FileIdentity(settings);
    ClickAt(*session, *editor, 394 + 44, EditorButtonsY(*editor));
    ASSERT_TRUE(WaitForNewIdentity(settings, settingsBefore, 10000)) << "the job was not saved";

    const QByteArray saved = pelktest::ReadBytes(settings);
    EXPECT_TRUE(saved.contains("EMAIL=\r")) << "keys typed during the run reached the editor: " << saved.constData();
    const QByteArray stored = pelktest::ReadBytes(parameters);
    EXPECT_FALSE(stored.contains("zz")) << "keys typed during the run reached the parameters window: "
                                        << stored.constData();
}

// During a long transfer the status item's menu opens, by a right click as
// by a left one, and its commands act: "Console" and "Setup" show their
// windows, "Termina" ends the agent as SIGTERM does (status 0, no process of
// the run left, no run notice for a run whose log never reached the appliance).
TEST_F(RunUnderWay, TheStatusMenuWorksDuringATransferAndTerminaEndsTheRun)
{
    PrepareSlowRun(16 * 1024, 1024);
    if (HasFatalFailure())
        return;
    const auto session = StartAgentAt(QStringLiteral("2026-12-14 21:04:50"));
    ASSERT_TRUE(session) << "no X display";
    const auto icon = session->waitForStatusItem(20000);
    ASSERT_TRUE(icon) << "no status item";
    ASSERT_TRUE(link->waitForBytesToAppliance(32 * 1024, Real(90) + 20000)) << "the transfer did not get under way";

    constexpr int kRight = 3;
    ASSERT_TRUE(session->chooseFromMenu(*icon, 0, kRight)) << "a right click opened no menu during the run";
    EXPECT_TRUE(WaitForTitledWindow(*session, QStringLiteral("^PelkAgent Ver"), 10000))
        << "\"Console\" showed no main window during the run";
    ASSERT_TRUE(session->chooseFromMenu(*icon, 1)) << "a click opened no menu during the run";
    EXPECT_TRUE(WaitForTitledWindow(*session, QStringLiteral("^senza titolo$"), 10000))
        << "\"Setup\" showed no parameters window during the run";
    ASSERT_FALSE(ProcessesMentioning(RunMarker()).isEmpty()) << "the run ended too soon for the test";

    ASSERT_TRUE(session->chooseFromMenu(*icon, 4, kRight));
    ASSERT_TRUE(session->finished(20000)) << "\"Termina\" did not end the agent";
    EXPECT_EQ(session->exitCode(), 0);
    const QList<qint64> left = ProcessesMentioning(RunMarker());
    EXPECT_TRUE(left.isEmpty()) << "processes of the run outlived the agent: " << Pids(left).toStdString();
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 1) << "the run did not start";
    QTest::qWait(1000);
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 0)
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
}

// Does `act`, then waits for a window of the agent that was not there
// before, at least `minHeight` high: the popup that `act` opens.
template <class Act>
bool OpensAPopup(const DesktopSession& session, int minHeight, Act act)
{
    QStringList before;
    for (const DesktopSession::Window& window : session.visibleAgentWindows())
        before.append(window.id);
    act();
    return session
        .waitForWindow([&](const DesktopSession::Window& w) { return !before.contains(w.id) && w.height >= minHeight; },
                       10000)
        .has_value();
}

enum class Popup { EditorsFileMenu, FieldsContextMenu, ComboBoxList };

struct PopupCase {
    const char* name;
    Popup popup;
};

class PopupOpenWhenARunStarts : public RunUnderWay, public ::testing::WithParamInterface<PopupCase> {
protected:
    // Opens the window and in it the popup of this case; false when it did not show.
    bool OpenPopup(const DesktopSession& session, const DesktopSession::Window& icon)
    {
        switch (GetParam().popup) {
        case Popup::EditorsFileMenu: {
            const auto editor = OpenEditor(session, icon);
            // "File", the first menu of the bar above the editor's content.
            return editor && OpensAPopup(session, 10, [&] { ClickAt(session, *editor, 18, EditorY(*editor, 0) / 2); });
        }
        case Popup::FieldsContextMenu: {
            if (!session.chooseFromMenu(icon, 1))
                return false;
            const auto pref = WaitForTitledWindow(session, QStringLiteral("^senza titolo$"), 10000);
            if (!pref)
                return false;
            // The user name field, then the Menu key.
            ClickAt(session, *pref, 135 + 100, 69 + 11);
            return OpensAPopup(session, 50, [&] {
                session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), pref->id});
                session.xdotool({QStringLiteral("key"), QStringLiteral("Menu")});
            });
        }
        case Popup::ComboBoxList: {
            const auto editor = OpenEditor(session, icon);
            if (!editor)
                return false;
            // From the e-mail field, the keys reach the tab bar, and the third
            // page ("Date e Ore") with the hour's combo box.
            ClickAt(session, *editor, 122 + 80, EditorY(*editor, 37 + 11));
            session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editor->id});
            session.xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Right"),
                             QStringLiteral("Right")});
            return OpensAPopup(session, 50, [&] { ClickAt(session, *editor, 172 + 30, EditorY(*editor, 153 + 10)); });
        }
        }
        return false;
    }
};

// While a popup is open, every click and key of the desktop goes to it. A
// popup of the agent's windows left open when a run starts (the job editor's
// "File" menu, a field's context menu opened with the Menu key, a combo
// box's list) does not keep the user from the status item: during the
// transfer its menu opens and "Termina" ends the agent, with nothing of the
// run left.
TEST_P(PopupOpenWhenARunStarts, TerminaFromTheStatusItemEndsTheAgentDuringTheTransfer)
{
    // About a minute of transfer.
    PrepareSlowRun(16 * 1024, 1024);
    if (HasFatalFailure())
        return;
    // Ticks at 21:03:55 and 21:04:55, when nothing is due (time to open the
    // popup), and the run at 21:05:55.
    const auto session = StartAgentAt(QStringLiteral("2026-12-14 21:02:55"));
    ASSERT_TRUE(session) << "no X display";
    const auto icon = session->waitForStatusItem(20000);
    ASSERT_TRUE(icon) << "no status item";
    ASSERT_TRUE(OpenPopup(*session, *icon)) << "the popup did not open";
    ASSERT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 0) << "the run started before the popup was open";

    ASSERT_TRUE(link->waitForBytesToAppliance(32 * 1024, Real(210) + 20000)) << "the transfer did not get under way";
    constexpr int kRight = 3;
    ASSERT_TRUE(session->chooseFromMenu(*icon, 4, kRight)) << "the status item's menu did not open during the run";
    ASSERT_TRUE(session->finished(20000)) << "\"Termina\" did not end the agent";
    EXPECT_EQ(session->exitCode(), 0);
    const QList<qint64> left = ProcessesMentioning(RunMarker());
    EXPECT_TRUE(left.isEmpty()) << "processes of the run outlived the agent: " << Pids(left).toStdString();
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 1) << "the run did not start";
    QTest::qWait(1000);
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 0)
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Popups, PopupOpenWhenARunStarts,
                         ::testing::Values(PopupCase{"TheEditorsFileMenu", Popup::EditorsFileMenu},
                                           PopupCase{"AFieldsContextMenu", Popup::FieldsContextMenu},
                                           PopupCase{"AComboBoxList", Popup::ComboBoxList}),
                         [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

// Bad (its folder list is a folder, so its run stops with an error) and Good
// fall due in one tick, after a step of the clock. The error's box opens
// while Good's transfer runs, and takes the user's answer then; Good's run
// ends, and a job due two minutes later runs at its time.
TEST_F(RunUnderWay, ABoxOpenedDuringARunIsAnsweredAndHoldsUpNoJob)
{
    link = std::make_unique<SlowLink>(appliance->address(), 16 * 1024);
    ASSERT_TRUE(link->listening()) << "no free loopback address for the slow link";
    PrepareAgentFolder(link->address(), appliance->user(), appliance->password());
    const QString small = MakeSource();
    // About eight seconds of transfer.
    const QString large = tmp.path() + QStringLiteral("/grande");
    QByteArray data(128 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    pelktest::WriteBytes(large + QStringLiteral("/dati.bin"), data);
    WriteJob(QStringLiteral("Primo"), Daily("21:04"), {small});
    WriteJob(QStringLiteral("Bad"), Daily("21:05"), {small});
    WriteJob(QStringLiteral("Good"), Daily("21:06"), {large});
    WriteJob(QStringLiteral("Third"), Daily("21:08"), {small});
    ASSERT_TRUE(QFile::remove(dataFolder + QStringLiteral("/conf/Bad.files")));
    ASSERT_TRUE(QDir().mkpath(dataFolder + QStringLiteral("/conf/Bad.files")));
    if (HasFatalFailure())
        return;

    ClockFile clock(tmp.path() + QStringLiteral("/faketime"), kSpeed);
    const auto session =
        StartSession(tmp.path(), Tray::Before,
                     clock.AgentCommand(QDateTime::fromString(QStringLiteral("2026-12-14T21:03:40Z"), Qt::ISODate)),
                     AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";
    const QString slog = QStringLiteral("GET /slog.php?PC=") + ShortHostName() + QStringLiteral("&JOB=");

    // The first tick, at 21:04:40, runs Primo. Then the clock steps 90 s, to
    // 21:06:1x: the tick that falls due on the way comes at once and finds
    // Bad (21:05) and Good (21:06) due.
    ASSERT_TRUE(appliance->waitForRequest(slog + QStringLiteral("Primo&"), Real(90) + 20000)) << "Primo did not run";
    const qint64 bytesBefore = link->bytesToAppliance();
    clock.Move(90);
    QElapsedTimer sinceStep;
    sinceStep.start();
    const auto box = session->waitForWindow(
        [](const DesktopSession::Window& w) { return w.width > 64 && w.height > 64; }, 20000);
    ASSERT_TRUE(box) << "Bad's error was not told";
    // The box is answered while Good's transfer runs.
    EXPECT_TRUE(link->waitForBytesToAppliance(bytesBefore + 16 * 1024, 20000)) << "Good's transfer did not start";
    ASSERT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 1) << "Good's run ended too soon for the test";

    session->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box->id});
    session->xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    auto boxShown = [&] {
        for (const DesktopSession::Window& window : session->visibleAgentWindows())
            if (window.id == box->id)
                return true;
        return false;
    };
    const QDeadlineTimer closing(10000);
    while (boxShown() && !closing.hasExpired())
        QTest::qWait(200);
    EXPECT_FALSE(boxShown()) << "the box took no answer during Good's run";
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /slog.php")), 1) << "the box was answered only after Good's run";

    EXPECT_TRUE(appliance->waitForRequest(slog + QStringLiteral("Good&"), 60000)) << "Good's run did not end";
    // Third falls due two minutes of the agent's clock after the step.
    const int thirdBound = static_cast<int>(std::max<qint64>(0, Real(150) + 10000 - sinceStep.elapsed()));
    EXPECT_TRUE(appliance->waitForRequest(slog + QStringLiteral("Third&"), thirdBound))
        << "the job due later did not run at its time; requests: "
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(RequestsStartingWith(QStringLiteral("GET /mkpc.php")), 3) << "Primo, Good and Third each run once";
    EXPECT_TRUE(session->running());
}

}  // namespace
