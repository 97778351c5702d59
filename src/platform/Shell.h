#pragma once
#include <QMap>
#include <QString>

namespace platform {

// One value as one argument for sh: enclosed in single quotes, each single
// quote inside written as '\'' so that no value can change the command.
QString ShellQuote(const QString& value);

struct ShellResult {
    QString output;  // standard output and standard error, merged, whole
    int status = 0;  // exit status; -1 when sh could not run or crashed
};

// Runs one command line through sh and waits until it ends. Variables in
// `environment` are set for that one process only.
class Shell {
public:
    ShellResult Execute(const QString& commandLine,
                        const QMap<QString, QString>& environment = {});
};

}  // namespace platform
