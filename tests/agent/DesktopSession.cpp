/*
 * Drives the built agent end to end. A DesktopSession runs the in-xvfb.sh script under bash in a
 * new session, learns the display from the state file the script writes, and then reaches that
 * display through xdotool for window lists, clicks and screenshots. Process lookups read /proc
 * directly, matching by process group, command name, environment or command line. The libfaketime
 * helpers build the agent's command line with a preloaded fake clock, either fixed at launch or
 * steered through a rewritten timestamp file. EndToEndTest gives each test its own folders under a
 * temporary directory and fills the agent's data folder before the agent starts.
 */
#include "DesktopSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "TestSupport.h"

namespace e2e {

namespace {
// The helper script lies next to this file.
const QString kScript = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/in-xvfb.sh");

// Maps each Tray value to the mode word the script takes as its second argument; None falls
// through to notray.
QString TrayMode(Tray tray)
{
    switch (tray) {
    case Tray::Before: return QStringLiteral("tray");
    case Tray::After: return QStringLiteral("latetray");
    case Tray::Sni: return QStringLiteral("sni");
    case Tray::None: break;
    }
    return QStringLiteral("notray");
}

// A process that has ended or cannot be read gives an empty array, which callers treat as no
// match.
QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only numeric entries of /proc are process ids; folders such as sys fail toLongLong and are
// skipped.
QList<qint64> AllProcesses()
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            pids.append(pid);
    }
    return pids;
}
}  // namespace

// Runs a program to its end and returns its trimmed standard output, so a one-line answer such as
// a window id comes without its newline.
QString RunText(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                int* exitCode)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    // A crash, or the kill after the 15-second limit, gives -1 instead of an exit code that would
    // mean nothing.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString ShortHostName()
{
    // Keeps the first word of hostname's output and cuts it at the first dot: "box.lan" gives
    // "box".
    return RunText(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("hostname | awk '{print $1}' | awk -F. '{print $1}'")});
}

DesktopSession::DesktopSession(const QString& stateFile, Tray tray, const QStringList& command,
                               const QProcessEnvironment& environment)
    : stateFile_(stateFile)
{
    process_.setProcessEnvironment(environment);
    // setsid makes the bash child lead a new session and process group whose id is its own pid;
    // the destructor and endDisplayServer rely on that id.
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // Arguments: the script, the state file it fills in, the tray mode, then the command it runs
    // on the display.
    QStringList arguments{kScript, stateFile, TrayMode(tray)};
    arguments += command;
    process_.start(QStringLiteral("bash"), arguments);
}

DesktopSession::~DesktopSession()
{
    // Only a running session is ended; a negative pid signals the whole group, so the display
    // server, the tray host and the agent go together, first with SIGTERM and after five seconds
    // with SIGKILL.
    if (process_.state() != QProcess::NotRunning) {
        const pid_t group = static_cast<pid_t>(process_.processId());
        ::kill(-group, SIGTERM);
        if (!process_.waitForFinished(5000)) {
            ::kill(-group, SIGKILL);
            process_.waitForFinished(5000);
        }
    }
}

bool DesktopSession::started() { return process_.waitForStarted(10000); }

// Polls every 100 ms for the state file: its first line is the display, its second the cookie
// file, which is set only when present.
bool DesktopSession::waitForDisplay(int timeoutMs)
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
        // Once the script has ended without writing the file, no display will come, so the wait
        // stops with false.
        if (process_.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(100);
    }
    return false;
}

QString DesktopSession::xdotool(const QStringList& arguments, int* exitCode) const
{
    return RunText(QStringLiteral("xdotool"), arguments, environment_, exitCode);
}

QList<DesktopSession::Window> DesktopSession::visibleAgentWindows() const
{
    return visibleWindows({QStringLiteral("--class"), QStringLiteral("pelkagent")});
}

QList<DesktopSession::Window> DesktopSession::visibleWindows(const QStringList& arguments) const
{
    QList<Window> windows;
    const QString ids = xdotool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + arguments);
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        Window window{id};
        const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        for (const QString& line : shell.split(QLatin1Char('\n'))) {
            // getwindowgeometry --shell prints lines like WIDTH=24; other keys are ignored, and a
            // missing one leaves 0.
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

namespace {
// A tray slot: no higher than a panel, and at most a few times as wide as high
// (the item asks for room for its title).
bool IsStatusItem(const DesktopSession::Window& w) { return w.width <= 160 && w.height <= 64; }
}  // namespace

// A 24 by 24 tray icon passes IsStatusItem, while a 300 by 200 window does not.
QList<DesktopSession::Window> DesktopSession::visibleStatusItems() const
{
    QList<Window> items;
    for (const Window& window : visibleAgentWindows())
        if (IsStatusItem(window))
            items.append(window);
    return items;
}

std::optional<DesktopSession::Window> DesktopSession::waitForStatusItem(int timeoutMs) const
{
    return waitForWindow(IsStatusItem, timeoutMs);
}

bool DesktopSession::chooseFromMenu(const Window& icon, int index, int button) const
{
    // The menu is the window that the click brings: other windows of the
    // agent may be of a menu's size.
    QStringList before;
    for (const Window& window : visibleAgentWindows())
        before.append(window.id);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon.id, QStringLiteral("8"), QStringLiteral("8"),
             QStringLiteral("click"), QString::number(button)});
    // Any new agent window from 50 to 299 pixels high and under 400 wide, seen within ten seconds,
    // is taken as the menu.
    const auto menu = waitForWindow(
        [&](const Window& w) { return !before.contains(w.id) && w.height >= 50 && w.height < 300 && w.width < 400; },
        10000);
    if (!menu)
        return false;
    // Entry index is centred at (2*index+1)/10 of the menu's height: a menu at y=100 of height 150
    // puts entry 2 at 100 + 150*5/10 = 175.
    xdotool({QStringLiteral("mousemove"), QString::number(menu->x + menu->width / 2),
             QString::number(menu->y + menu->height * (2 * index + 1) / 10), QStringLiteral("click"),
             QStringLiteral("1")});
    return true;
}

bool DesktopSession::chooseFromMenuAt(const QPoint& point, int index, int button) const
{
    // The regular expression "." matches any class name, so windows of every program are listed,
    // the tray host's own menu included.
    const QStringList anyWindow{QStringLiteral("--class"), QStringLiteral(".")};
    QStringList before;
    for (const Window& window : visibleWindows(anyWindow))
        before.append(window.id);
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QString::number(button)});
    std::optional<Window> menu;
    QDeadlineTimer deadline(10000);
    // Polls every 200 ms for ten seconds; the bounds are larger than in chooseFromMenu to allow
    // for a menu drawn by the host, and the last match in a pass wins.
    while (!menu && !deadline.hasExpired()) {
        for (const Window& w : visibleWindows(anyWindow))
            if (!before.contains(w.id) && w.height >= 50 && w.height < 500 && w.width < 600)
                menu = w;
        if (!menu)
            QTest::qWait(200);
    }
    if (!menu)
        return false;
    xdotool({QStringLiteral("mousemove"), QString::number(menu->x + menu->width / 2),
             QString::number(menu->y + menu->height * (2 * index + 1) / 10), QStringLiteral("click"),
             QStringLiteral("1")});
    return true;
}

QImage DesktopSession::screenshot() const
{
    // ImageMagick's import; Debian may name it after its version only.
    QString program;
    for (const char* name : {"import", "import-im6.q16", "import-im7.q16"})
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(QLatin1String(name));
    if (program.isEmpty())
        return {};
    QProcess process;
    process.setProcessEnvironment(environment_);
    // Captures the root window as PNG on standard output; a timeout, a missing program or
    // undecodable output gives a null image.
    process.start(program, {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

bool DesktopSession::restartTrayHost(int timeoutMs)
{
    // The session's script restarts it on this signal, and tells when it is done.
    const QString done = stateFile_ + QStringLiteral(".restarted");
    QFile::remove(done);
    // SIGUSR1 goes to the bash script's pid alone, not its group; a failed kill, as when the
    // script has ended, gives false at once.
    if (::kill(static_cast<pid_t>(process_.processId()), SIGUSR1) != 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(done) && !deadline.hasExpired())
        QTest::qWait(100);
    // Checked once more after the deadline, so a marker written at the last moment still counts.
    return QFileInfo::exists(done);
}

bool DesktopSession::endDisplayServer()
{
    // The session leads a process group of its own; its X server is in it.
    const qint64 group = process_.processId();
    bool found = false;
    for (const qint64 pid : AllProcesses()) {
        const QByteArray stat = ProcFile(pid, "stat");
        // pid (comm) state ppid pgrp ...: the fields after the command's name.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // The fields after the command name start with state, parent pid and process group, so
        // fields[2] is the group; only an Xvfb in this session's group is ended, and the kill
        // comes first in the || so every such server is signalled.
        if (fields.value(2).toLongLong() == group && ProcFile(pid, "comm").trimmed() == "Xvfb") {
            // Ended, not killed: a killed X server leaves its display's lock
            // behind, and two servers starting together may both take that
            // display over, each then refusing the other's clients.
            found = ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 || found;
        }
    }
    return found;
}

bool DesktopSession::finished(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // qWait processes events while waiting, which lets QProcess notice that the script has ended
    // and update its state.
    while (process_.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(100);
    return process_.state() == QProcess::NotRunning;
}

bool DesktopSession::running() const { return process_.state() != QProcess::NotRunning; }

int DesktopSession::exitCode() const
{
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::unique_ptr<DesktopSession> StartSession(const QString& folder, Tray tray, const QStringList& command,
                                             const QProcessEnvironment& environment)
{
    // Three tries, each with its own state file (display-0, display-1, display-2), so a file from
    // a failed try is never read; a failed session is destroyed before the next try, ending its
    // process group.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto session = std::make_unique<DesktopSession>(folder + QStringLiteral("/display-%1").arg(attempt), tray,
                                                        command, environment);
        if (session->started() && session->waitForDisplay(20000))
            return session;
    }
    return nullptr;
}

// libfaketime preloaded, not the faketime wrapper: the wrapper names its
// semaphore after its own process id and ends at once when one of that name
// is left in /dev/shm by a wrapper that was killed. The library goes on
// without sharing when it meets such a leftover. Each process the agent
// starts (sh, rsync, curl) clocks from the same start at the same speed, as
// under the wrapper: what the runs depend on is the speed of rsync's and
// curl's time limits.
QStringList AgentAt(const QString& start, int speed)
{
    // EXPECT_FALSE is not fatal: with no library the command is still returned, with an empty
    // LD_PRELOAD.
    const QString library = LibFaketime();
    EXPECT_FALSE(library.isEmpty()) << "libfaketime is missing: run scripts/setup-deps";
    // libfaketime's absolute form: @ plus the start time, followed by " x10" for speed 10; speed 1
    // adds nothing.
    QString spec = QLatin1Char('@') + start;
    if (speed != 1)
        spec += QStringLiteral(" x%1").arg(speed);
    return {QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + library, QStringLiteral("FAKETIME=") + spec,
            QStringLiteral(PELK_AGENT_BINARY)};
}

QString LibFaketime()
{
    // Each folder under /usr/lib is tried as an architecture folder, in entryList's name order;
    // the first holding faketime/libfaketime.so.1 wins.
    for (const QString& arch : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString library = QStringLiteral("/usr/lib/") + arch + QStringLiteral("/faketime/libfaketime.so.1");
        if (QFileInfo::exists(library))
            return library;
    }
    return {};
}

ClockFile::ClockFile(const QString& path, int speed) : path_(path), speed_(speed) {}

QStringList ClockFile::AgentCommand(const QDateTime& startUtc)
{
    const QString library = LibFaketime();
    EXPECT_FALSE(library.isEmpty()) << "libfaketime is missing: run scripts/setup-deps";
    // The offset is the requested start minus the real time now: a start one hour ahead gives
    // 3600; Move then adds to it.
    offset_ = startUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    Write();
    // TZ=UTC makes the agent's local time its UTC face; FAKETIME_CACHE_DURATION=1 keeps
    // libfaketime's cached reading of the file for one second at most.
    return {QStringLiteral("env"), QStringLiteral("TZ=UTC"), QStringLiteral("LD_PRELOAD=") + library,
            QStringLiteral("FAKETIME_TIMESTAMP_FILE=") + path_, QStringLiteral("FAKETIME_CACHE_DURATION=1"),
            QStringLiteral(PELK_AGENT_BINARY)};
}

void ClockFile::Move(qint64 seconds)
{
    offset_ += seconds;
    Write();
}

void ClockFile::Write()
{
    // Written aside and renamed: the agent never reads half a line.
    QString line = QStringLiteral("%1%2").arg(offset_ >= 0 ? "+" : "").arg(offset_);
    if (speed_ != 1)
        line += QStringLiteral(" x%1").arg(speed_);
    pelktest::WriteBytes(path_ + QStringLiteral(".part"), (line + QLatin1Char('\n')).toUtf8());
    // rename replaces the target in one step on the same file system; a failed rename stops the
    // test.
    ASSERT_EQ(::rename(QFile::encodeName(path_ + QStringLiteral(".part")).constData(),
                       QFile::encodeName(path_).constData()),
              0);
}

QList<qint64> AgentProcesses(const QString& dataHome)
{
    // The kernel keeps at most 15 characters of a command name in comm, so the binary's name is
    // cut to match.
    const QByteArray binary = QFileInfo(QStringLiteral(PELK_AGENT_BINARY)).fileName().toLocal8Bit();
    const QByteArray marker = "XDG_DATA_HOME=" + QFile::encodeName(dataHome);
    QList<qint64> pids;
    for (const qint64 pid : AllProcesses()) {
        if (ProcFile(pid, "comm").trimmed() != binary.left(15))
            continue;
        // environ holds NUL-separated NAME=value entries; one must equal the marker exactly, which
        // ties the process to this test's data home.
        if (ProcFile(pid, "environ").split('\0').contains(marker))
            pids.append(pid);
    }
    return pids;
}

QList<qint64> ProcessesMentioning(const QString& text)
{
    const QByteArray needle = text.toLocal8Bit();
    QList<qint64> pids;
    for (const qint64 pid : AllProcesses()) {
        QByteArray cmdline = ProcFile(pid, "cmdline");
        // Arguments are NUL-separated; spaces put between them let a text that spans two arguments
        // match.
        cmdline.replace('\0', ' ');
        if (cmdline.contains(needle))
            pids.append(pid);
    }
    return pids;
}

bool WaitForFile(const QString& path, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // While waiting, only a regular file with content counts; after the deadline, existence
        // alone decides.
        if (QFileInfo(path).isFile() && QFileInfo(path).size() > 0)
            return true;
        QTest::qWait(250);
    }
    return QFileInfo::exists(path);
}

void EndToEndTest::SetUp()
{
    // Every tool the sessions and the agent's runs call must be on PATH, or the test stops here.
    for (const char* tool : {"Xvfb", "xauth", "mcookie", "trayer", "xdotool", "rsync"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            << tool << " is missing: run scripts/setup-deps";
    ASSERT_TRUE(tmp.isValid());
    home = tmp.path() + QStringLiteral("/home");
    dataHome = tmp.path() + QStringLiteral("/data");
    dataFolder = dataHome + QStringLiteral("/PelkAgent");
    for (const QString& folder : {home, tmp.path() + QStringLiteral("/config"), tmp.path() + QStringLiteral("/run")})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Owner-only access (0700) on the runtime folder, as the XDG base directory rules ask of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(tmp.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment EndToEndTest::AgentEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that none of the runner's own display or platform settings reach the agent.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return environment;
}

std::unique_ptr<pelktest::TestAppliance> EndToEndTest::StartApplianceForAgent()
{
    std::unique_ptr<pelktest::TestAppliance> appliance;
    try {
        appliance = std::make_unique<pelktest::TestAppliance>();
    } catch (const std::exception&) {
        return nullptr;  // the appliance has added the failure
    }
    PrepareAgentFolder(appliance->address(), appliance->user(), appliance->password());
    return appliance;
}

void EndToEndTest::PrepareAgentFolder(const QString& address, const QString& user, const QString& password)
{
    QDir dir;
    for (const char* sub : {"conf", "log", "bin"})
        ASSERT_TRUE(dir.mkpath(dataFolder + QLatin1Char('/') + QLatin1String(sub)));
    // arg fills %1, %2 and %3 in the order address, password, user, which places each in its own
    // line.
    pelktest::WriteBytes(dataFolder + QStringLiteral("/parametri.db"),
                         QStringLiteral("\n[MAIN]\nip=%1\npassword=%2\nusername=%3\n")
                             .arg(address, password, user)
                             .toUtf8());
    // QFile::copy does not overwrite, so this runs once per data folder; the copy is then made
    // 0755.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/rsync"), dataFolder + QStringLiteral("/rsync")));
    ASSERT_TRUE(QFile::setPermissions(dataFolder + QStringLiteral("/rsync"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
}

void EndToEndTest::WriteJob(const QString& job, const QByteArray& settings, const QStringList& folders)
{
    // Windows-1252 text with carriage returns; these lines are plain ASCII.
    QByteArray list;
    // Each folder ends with a carriage return: {"/a", "/b"} gives "/a\r/b\r".
    for (const QString& folder : folders)
        list += QFile::encodeName(folder) + "\r";
    pelktest::WriteBytes(dataFolder + QStringLiteral("/conf/") + job + QStringLiteral(".conf"), settings);
    pelktest::WriteBytes(dataFolder + QStringLiteral("/conf/") + job + QStringLiteral(".files"), list);
    pelktest::WriteBytes(dataFolder + QStringLiteral("/conf/") + job + QStringLiteral(".exclude"), QByteArray());
}

QString EndToEndTest::MakeSource()
{
    const QString source = tmp.path() + QStringLiteral("/sorgente");
    pelktest::WriteBytes(source + QStringLiteral("/note.txt"), "note\n");
    return source;
}

qint64 EndToEndTest::WaitForAgentProcess(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QList<qint64> pids = AgentProcesses(dataHome);
        // Exactly one process counts; none or several keep the wait going until the deadline,
        // which gives -1.
        if (pids.size() == 1)
            return pids.first();
        QTest::qWait(100);
    }
    return -1;
}

}  // namespace e2e
