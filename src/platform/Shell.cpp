#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ServeWithoutInput.h"

namespace platform {
namespace {

constexpr int kKillAfterTerminateMs = 5000;
// A killed process is gone at once unless the kernel holds it (a dead disk,
// a hung network file system): the end of the program is not held for it.
constexpr int kGiveUpAfterKillMs = 2000;
constexpr int kLookEveryMs = 20;

bool& ended()
{
    static bool value = false;
    return value;
}

// The process groups of the commands under way that serve events. Never
// destroyed: the exit hook reads it after the static objects have gone.
std::vector<pid_t>& groupsUnderWay()
{
    static auto* groups = new std::vector<pid_t>;
    return *groups;
}

void signalGroup(pid_t group, int signal)
{
    if (group > 0)
        ::kill(-group, signal);
}

// What sh started goes on with parent 1 when sh dies first, and a parent 1
// that reaps no one keeps it counted in its group after its end. Taken in
// by this process instead, the group's ended members are reaped here.
void takeInOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

// True once no process of the group is left. Members that ended and are
// children of this process are reaped on the way; the caller makes sure that
// sh itself has ended and been reaped by QProcess, or no longer cares.
bool groupGone(pid_t group)
{
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

void sleepMs(int milliseconds)
{
    const timespec span{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::nanosleep(&span, nullptr);
}

// The program ends while commands are under way: through its own end after
// EndAll, or through exit() called from anywhere (Qt calls it when the
// display connection is lost). Every process of their groups ends first.
void endGroupsAtExit()
{
    std::vector<pid_t>& groups = groupsUnderWay();
    if (groups.empty())
        return;
    takeInOrphans();
    for (const pid_t group : groups)
        signalGroup(group, SIGTERM);
    auto allGone = [&] {
        return std::all_of(groups.begin(), groups.end(), [](pid_t group) { return groupGone(group); });
    };
    for (int waited = 0; waited < kKillAfterTerminateMs && !allGone(); waited += kLookEveryMs)
        sleepMs(kLookEveryMs);
    for (const pid_t group : groups)
        signalGroup(group, SIGKILL);
    for (int waited = 0; waited < kGiveUpAfterKillMs && !allGone(); waited += kLookEveryMs)
        sleepMs(kLookEveryMs);
    groups.clear();
}

void registerGroup(pid_t group)
{
    static const bool hooked = std::atexit(endGroupsAtExit) == 0;
    (void)hooked;
    groupsUnderWay().push_back(group);
}

void forgetGroup(pid_t group)
{
    std::vector<pid_t>& groups = groupsUnderWay();
    groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
}

// Waits for the command, serving paint, timer and posted events; the user's
// input to the program's own windows meanwhile is dropped. Once EndAll has
// run (from a handler served here), the whole group is terminated, killed
// when it has not gone after five seconds, and waited for until none of it
// is left: rsync may outlive sh by minutes while it flushes to a slow
// appliance.
void waitServingEvents(QProcess& process, pid_t group)
{
    QTimer wake;  // once ended, so that the group and the deadlines are looked at
    std::optional<QDeadlineTimer> killAt;
    std::optional<QDeadlineTimer> giveUpAt;
    for (;;) {
        const bool shellEnded = process.state() == QProcess::NotRunning;
        if (!ended()) {
            if (shellEnded)
                return;
        } else {
            if (!killAt) {
                takeInOrphans();
                signalGroup(group, SIGTERM);
                killAt = QDeadlineTimer(kKillAfterTerminateMs);
                wake.start(kLookEveryMs);
            }
            if (shellEnded && groupGone(group))
                return;
            if (killAt->hasExpired() && !giveUpAt) {
                signalGroup(group, SIGKILL);
                giveUpAt = QDeadlineTimer(kGiveUpAfterKillMs);
            }
            if (giveUpAt && giveUpAt->hasExpired())
                return;
        }
        ServeEventsDroppingInput(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace

QString ShellQuote(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

ShellResult Shell::Execute(const QString& commandLine, const QMap<QString, QString>& environment)
{
    ShellResult result;
    if (ended()) {
        result.status = -1;
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    if (serveEvents_)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    if (!process.waitForStarted(-1)) {
        result.status = -1;
        return result;
    }
    if (serveEvents_) {
        const auto group = static_cast<pid_t>(process.processId());
        registerGroup(group);
        waitServingEvents(process, group);
        forgetGroup(group);
    } else {
        process.waitForFinished(-1);
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void Shell::EndAll() { ended() = true; }

bool Shell::Ending() { return ended(); }

}  // namespace platform
