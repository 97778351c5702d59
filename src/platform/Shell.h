#pragma once
#include <QMap>
#include <QString>

namespace platform {

// One value as one argument for sh: enclosed in single quotes, each single
// quote inside written as '\'' so that no value can change the command.
QString ShellQuote(const QString& value);

struct ShellResult {
    QString output;  // standard output and standard error, merged, whole
    int status = 0;  // exit status; -1 when sh could not run, crashed or was ended
};

// Runs one command line through sh and waits until it ends. Variables in
// `environment` are set for that one process only.
class Shell {
public:
    // While a command runs, windows repaint and timers and posted events are
    // served; the user's input to the program's own windows meanwhile is
    // dropped (ServeEventsDroppingInput). A handler served meanwhile may
    // start nothing that must not overlap the caller. Each command then runs
    // in a process group of its own, so that EndAll ends everything it
    // started.
    void SetServeEventsWhileWaiting(bool serve) { serveEvents_ = serve; }

    ShellResult Execute(const QString& commandLine,
                        const QMap<QString, QString>& environment = {});

    // For the program's end: the commands under way that serve events end
    // (their whole process groups: SIGTERM, SIGKILL five seconds later) as
    // soon as their wait sees it, and no command starts from now on. Their
    // wait returns once no process of the group is left. A program that
    // exits in any other way while such a command runs (exit() called by
    // the framework) ends the groups the same way before it is gone.
    static void EndAll();
    // True once EndAll has run: the program is ending.
    static bool Ending();

private:
    bool serveEvents_ = false;
};

}  // namespace platform
