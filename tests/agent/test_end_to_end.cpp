// The built program as a user meets it: pelkagent on an X display of its own
// (xvfb-run), with or without the tray host trayer, its own home and data
// folder, and the test appliance on a loopback address.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestAppliance.h"
#include "TestSupport.h"

namespace {

// The helper script lies next to this file.
const QString kScript = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/in-xvfb.sh");

QString RunText(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The short host name, found the way the backup run finds it.
QString ShortHostName()
{
    return RunText(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("hostname | awk '{print $1}' | awk -F. '{print $1}'")});
}

// pelkagent under xvfb-run, in a process group of its own so that the
// display, the tray host and the agent all go when the test ends.
class DesktopSession {
public:
    DesktopSession(const QString& stateFile, bool withTray, const QStringList& command,
                   const QProcessEnvironment& environment)
        : stateFile_(stateFile)
    {
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("-s"),
                              QStringLiteral("-screen 0 1024x768x24"), QStringLiteral("bash"),
                              kScript, stateFile, withTray ? QStringLiteral("tray") : QStringLiteral("notray")};
        arguments += command;
        process_.start(QStringLiteral("xvfb-run"), arguments);
    }

    ~DesktopSession()
    {
        if (process_.state() != QProcess::NotRunning) {
            const pid_t group = static_cast<pid_t>(process_.processId());
            ::kill(-group, SIGTERM);
            if (!process_.waitForFinished(5000)) {
                ::kill(-group, SIGKILL);
                process_.waitForFinished(5000);
            }
        }
    }

    bool started() { return process_.waitForStarted(10000); }

    // Waits for the display to be up; then xdotool can reach it.
    bool waitForDisplay(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QFile file(stateFile_);
            if (file.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
                environment_ = QProcessEnvironment::systemEnvironment();
                environment_.insert(QStringLiteral("DISPLAY"), lines.value(0));
                if (!lines.value(1).isEmpty())
                    environment_.insert(QStringLiteral("XAUTHORITY"), lines.value(1));
                return true;
            }
            if (process_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(100);
        }
        return false;
    }

    // xdotool on this display; its standard output, and its exit status.
    QString xdotool(const QStringList& arguments, int* exitCode = nullptr) const
    {
        return RunText(QStringLiteral("xdotool"), arguments, environment_, exitCode);
    }

    // The visible windows of pelkagent, with their geometry.
    struct Window {
        QString id;
        int x = 0, y = 0, width = 0, height = 0;
    };
    QList<Window> visibleAgentWindows() const
    {
        QList<Window> windows;
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--class"), QStringLiteral("pelkagent")});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            Window window{id};
            const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            for (const QString& line : shell.split(QLatin1Char('\n'))) {
                const QString key = line.section(QLatin1Char('='), 0, 0);
                const int value = line.section(QLatin1Char('='), 1).toInt();
                if (key == QLatin1String("X")) window.x = value;
                if (key == QLatin1String("Y")) window.y = value;
                if (key == QLatin1String("WIDTH")) window.width = value;
                if (key == QLatin1String("HEIGHT")) window.height = value;
            }
            windows.append(window);
        }
        return windows;
    }

    // Waits for a visible agent window that `accept` takes.
    template <class Accept>
    std::optional<Window> waitForWindow(Accept accept, int timeoutMs) const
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

    // Clicks the status item, waits for its menu and clicks entry `index`
    // (0 to 4; the five entries are of one height).
    bool chooseFromMenu(const Window& icon, int index) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon.id, QStringLiteral("8"),
                 QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
        const auto menu = waitForWindow(
            [&](const Window& w) { return w.id != icon.id && w.height >= 50 && w.height < 300 && w.width < 400; },
            10000);
        if (!menu)
            return false;
        xdotool({QStringLiteral("mousemove"), QString::number(menu->x + menu->width / 2),
                 QString::number(menu->y + menu->height * (2 * index + 1) / 10), QStringLiteral("click"),
                 QStringLiteral("1")});
        return true;
    }

    bool finished(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (process_.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(100);
        return process_.state() == QProcess::NotRunning;
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

private:
    QString stateFile_;
    QProcess process_;
    QProcessEnvironment environment_;
};

// Starts a session and waits for its display. xvfb-run -a can pick the same
// free display as a test running beside it, and then its X server fails at
// once; such a start is tried again.
std::unique_ptr<DesktopSession> StartSession(const QString& folder, bool withTray, const QStringList& command,
                                             const QProcessEnvironment& environment)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto session = std::make_unique<DesktopSession>(folder + QStringLiteral("/display-%1").arg(attempt),
                                                        withTray, command, environment);
        if (session->started() && session->waitForDisplay(20000))
            return session;
    }
    return nullptr;
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xvfb-run", "xauth", "trayer", "xdotool", "faketime", "rsync"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                << tool << " is missing: run scripts/setup-deps";
        ASSERT_TRUE(tmp.isValid());
        home = tmp.path() + QStringLiteral("/home");
        dataFolder = tmp.path() + QStringLiteral("/data/PelkAgent");
        for (const QString& folder : {home, tmp.path() + QStringLiteral("/config"), tmp.path() + QStringLiteral("/run")})
            ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(tmp.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The agent's environment: its own home and folders, no session bus (so
    // no daemon is autolaunched to outlive the test), and the real display.
    QProcessEnvironment AgentEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), tmp.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.path() + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path() + QStringLiteral("/run"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        return environment;
    }

    QTemporaryDir tmp;
    QString home;
    QString dataFolder;
};

// A data folder as the first setup leaves it, with one job due at 21:05 on every day.
void PrepareAgentFolder(const QString& dataFolder, const pelktest::TestAppliance& appliance,
                        const QString& sourceFolder)
{
    QDir dir;
    for (const char* sub : {"conf", "log", "bin"})
        ASSERT_TRUE(dir.mkpath(dataFolder + QLatin1Char('/') + QLatin1String(sub)));
    pelktest::WriteBytes(dataFolder + QStringLiteral("/parametri.db"),
                         (QStringLiteral("\n[MAIN]\nip=%1\npassword=%2\nusername=%3\n")
                              .arg(appliance.address(), appliance.password(), appliance.user()))
                             .toUtf8());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/rsync"), dataFolder + QStringLiteral("/rsync")));
    ASSERT_TRUE(QFile::setPermissions(dataFolder + QStringLiteral("/rsync"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther));
    // Windows-1252 text with carriage returns; these lines are plain ASCII.
    pelktest::WriteBytes(dataFolder + QStringLiteral("/conf/Nightly.conf"),
                         "ORARI=21:05\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=ops@example.org\r");
    pelktest::WriteBytes(dataFolder + QStringLiteral("/conf/Nightly.files"), QFile::encodeName(sourceFolder) + "\r");
    pelktest::WriteBytes(dataFolder + QStringLiteral("/conf/Nightly.exclude"), QByteArray());
}

bool WaitForFile(const QString& path, QDeadlineTimer deadline)
{
    while (!deadline.hasExpired()) {
        if (QFileInfo(path).isFile() && QFileInfo(path).size() > 0)
            return true;
        QTest::qWait(250);
    }
    return QFileInfo::exists(path);
}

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
    PrepareAgentFolder(dataFolder, *appliance, source);
    if (HasFatalFailure())
        return;

    // The clock starts at 21:04:50 and runs; the first tick, 60 s after the
    // start, reads 21:05.
    QDeadlineTimer deadline(150000);
    const auto started = StartSession(tmp.path(), true,
                                      {QStringLiteral("faketime"), QStringLiteral("-f"),
                                       QStringLiteral("@2026-12-14 21:04:50"), QStringLiteral(PELK_AGENT_BINARY)},
                                      AgentEnvironment());
    ASSERT_TRUE(started) << "no X display";
    DesktopSession& session = *started;

    // The item sits in the tray; the main window exists but stays hidden.
    const auto icon = session.waitForWindow([](const DesktopSession::Window& w) { return w.width <= 160 && w.height <= 64; }, 20000);
    ASSERT_TRUE(icon) << "no status item in the tray";
    EXPECT_GT(icon->width, icon->height) << "the tray gives the item room to show its title";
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
        EXPECT_TRUE(WaitForFile(arrived, deadline)) << arrived.toStdString();
        EXPECT_EQ(pelktest::ReadBytes(arrived), it.value()) << it.key().toStdString();
    }
    const QString log = hostFolder + QStringLiteral("/Nightly.doc");
    EXPECT_TRUE(WaitForFile(log, deadline)) << "the job log is uploaded to the host folder";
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
    const auto started = StartSession(tmp.path(), false, {QStringLiteral(PELK_AGENT_BINARY)}, AgentEnvironment());
    ASSERT_TRUE(started) << "no X display";
    DesktopSession& session = *started;

    const auto box = session.waitForWindow([](const DesktopSession::Window&) { return true; }, 20000);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_TRUE(session.running()) << "the agent waits for the message to be read";
    EXPECT_TRUE(session.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("PelkAgent Ver")}).isEmpty())
        << "no main window is built";
    EXPECT_EQ(session.visibleAgentWindows().size(), 1) << "the message box is the only window";

    session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box->id});
    session.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(session.finished(15000)) << "the agent did not end after the message";
    EXPECT_EQ(session.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(dataFolder)) << "nothing is read or made on the way out";
}

}  // namespace
