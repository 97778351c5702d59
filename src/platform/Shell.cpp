#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <optional>

namespace platform {
namespace {

constexpr int kKillAfterTerminateMs = 5000;

bool& ended()
{
    static bool value = false;
    return value;
}

void signalGroup(pid_t group, int signal)
{
    if (group > 0)
        ::kill(-group, signal);
}

// Waits for the process, serving paint, timer and posted events but no user
// input. Once EndAll has run (from a handler served here), the group is
// terminated, and killed when it does not go.
void waitServingEvents(QProcess& process, pid_t group)
{
    QTimer wake;  // once ended, so that the kill deadline is seen
    std::optional<QDeadlineTimer> killAt;
    while (process.state() != QProcess::NotRunning) {
        if (ended() && !killAt) {
            signalGroup(group, SIGTERM);
            killAt = QDeadlineTimer(kKillAfterTerminateMs);
            wake.start(250);
        }
        if (killAt && killAt->hasExpired())
            signalGroup(group, SIGKILL);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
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
        waitServingEvents(process, static_cast<pid_t>(process.processId()));
    } else {
        process.waitForFinished(-1);
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void Shell::EndAll() { ended() = true; }

}  // namespace platform
