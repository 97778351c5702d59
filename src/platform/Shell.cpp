#include "platform/Shell.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace platform {

QString ShellQuote(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

ShellResult Shell::Execute(const QString& commandLine, const QMap<QString, QString>& environment)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    ShellResult result;
    if (!process.waitForStarted(-1)) {
        result.status = -1;
        return result;
    }
    process.waitForFinished(-1);
    result.output = QString::fromLocal8Bit(process.readAll());
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

}  // namespace platform
