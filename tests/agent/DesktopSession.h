#pragma once
// The built program as a user meets it: pelkagent on an X display of its own
// (Xvfb), with or without the tray host trayer, its own home and data
// folder, and an appliance on a loopback address.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "TestAppliance.h"

namespace e2e {

QString RunText(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                int* exitCode = nullptr);

// The short host name, found the way the backup run finds it.
QString ShortHostName();

// How the tray host comes up: before the agent, some seconds after it, or never;
// Sni: a StatusNotifierItem host (D-Bus) before the agent, on a session bus
// of the session's own, instead of the XEmbed tray trayer.
enum class Tray { Before, After, None, Sni };

// in-xvfb.sh (Xvfb on a display it picks, the tray host, the command), in a
// process group of its own so that the display, the tray host and the agent
// all go when the test ends.
class DesktopSession {
public:
    DesktopSession(const QString& stateFile, Tray tray, const QStringList& command,
                   const QProcessEnvironment& environment);
    ~DesktopSession();

    bool started();
    // Waits for the display to be up; then xdotool can reach it.
    bool waitForDisplay(int timeoutMs);

    // The display and its cookie file, once waitForDisplay has seen them.
    QString display() const { return environment_.value(QStringLiteral("DISPLAY")); }
    QString xauthority() const { return environment_.value(QStringLiteral("XAUTHORITY")); }

    // xdotool on this display; its standard output, and its exit status.
    QString xdotool(const QStringList& arguments, int* exitCode = nullptr) const;

    struct Window {
        QString id;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The visible windows of pelkagent, with their geometry.
    QList<Window> visibleAgentWindows() const;
    // The visible windows that `xdotool search --onlyvisible` finds with `arguments`.
    QList<Window> visibleWindows(const QStringList& arguments) const;
    // The visible status items of pelkagent (small windows in the tray).
    QList<Window> visibleStatusItems() const;

    // Waits for a visible agent window that `accept` takes.
    template <class Accept>
    std::optional<Window> waitForWindow(Accept accept, int timeoutMs) const;
    std::optional<Window> waitForStatusItem(int timeoutMs) const;

    // Clicks the status item with `button` (1 left, 3 right), waits for its
    // menu and clicks entry `index` (0 to 4; the five entries are of one height).
    bool chooseFromMenu(const Window& icon, int index, int button = 1) const;
    // The same for a click at a point of the screen, the menu a window of any
    // program (a D-Bus tray host draws the item's menu itself).
    bool chooseFromMenuAt(const QPoint& point, int index, int button = 1) const;

    // The whole screen as the user sees it; null when it cannot be taken.
    QImage screenshot() const;

    // Ends the tray host and starts it again, as after a panel crash; true
    // once the new one is up.
    bool restartTrayHost(int timeoutMs);

    // Ends the session's X server (SIGTERM) at once, as a display that goes away
    // under its programs; false when it was not found.
    bool endDisplayServer();

    bool finished(int timeoutMs);
    bool running() const;
    int exitCode() const;

private:
    // Clicks with `button` where `clickAt` (xdotool mousemove's arguments)
    // says, waits for a new window of `windows` (xdotool search's arguments)
    // smaller than `largest`, and clicks its entry `index`.
    bool chooseFromNewMenu(const QStringList& windows, const QSize& largest, const QStringList& clickAt, int index,
                           int button) const;

    QString stateFile_;
    QProcess process_;
    QProcessEnvironment environment_;
};

// Starts a session and waits for its display; a start whose X server does
// not come up is tried again.
std::unique_ptr<DesktopSession> StartSession(const QString& folder, Tray tray, const QStringList& command,
                                             const QProcessEnvironment& environment);

// The agent binary under libfaketime, its clock starting at `start` and going
// `speed` times as fast as the real one (timers and the rsync it runs too).
QStringList AgentAt(const QString& start, int speed = 1);

// libfaketime's preload library, wherever the machine's architecture keeps
// it; empty when it is missing.
QString LibFaketime();

// The agent's wall clock set by a file that the test rewrites (libfaketime's
// FAKETIME_TIMESTAMP_FILE, read again each second): an offset from the real
// clock, and a speed from the agent's start. Sped up, the agent's timers run
// as fast, and a step moves them too: a tick that falls due on the way comes
// at once, as after a suspend.
class ClockFile {
public:
    ClockFile(const QString& path, int speed);
    // The agent binary on this clock (in UTC), its face at `startUtc` now.
    QStringList AgentCommand(const QDateTime& startUtc);
    // Steps the agent's clock.
    void Move(qint64 seconds);

private:
    void Write();

    QString path_;
    int speed_;
    qint64 offset_ = 0;
};

// The process ids of the pelkagent processes whose data folder lies in `home`.
QList<qint64> AgentProcesses(const QString& dataHome);
// The process ids of every process whose command line holds `text`.
QList<qint64> ProcessesMentioning(const QString& text);

bool WaitForFile(const QString& path, int timeoutMs);

// Each test: a home, data, config and runtime folder of its own.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The agent's environment: its own home and folders, no session bus (so
    // no daemon is autolaunched to outlive the test), and the real display.
    QProcessEnvironment AgentEnvironment() const;

    // A data folder as the first setup leaves it, with the appliance's
    // parameters and the machine's rsync.
    void PrepareAgentFolder(const QString& address, const QString& user, const QString& password);
    // A test appliance, and the data folder prepared for it; nothing (the
    // failure added) when the appliance does not start.
    std::unique_ptr<pelktest::TestAppliance> StartApplianceForAgent();
    // One job: its settings file text (lines ended by "\r") and its folders.
    void WriteJob(const QString& job, const QByteArray& settings, const QStringList& folders);
    // A folder to back up, with one small file.
    QString MakeSource();
    // The one pelkagent of this test, once it is there; -1 when none or more came in time.
    qint64 WaitForAgentProcess(int timeoutMs);

    QTemporaryDir tmp;
    QString home;
    QString dataHome;
    QString dataFolder;
};

template <class Accept>
std::optional<DesktopSession::Window> DesktopSession::waitForWindow(Accept accept, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const Window& window : visibleAgentWindows())
            if (accept(window))
                return window;
        QTest::qWait(200);
    }
    return std::nullopt;
}

}  // namespace e2e
