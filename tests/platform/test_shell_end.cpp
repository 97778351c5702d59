// The end of the program while a command that serves events runs: every
// process of the command's group goes, also one that ignores SIGTERM and
// outlives its sh. Each case runs in a copy of the test program of its own
// (the end cannot be undone in a process).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/Shell.h"

namespace {

// A child of sh that ignores SIGTERM and would run half a minute; it writes its
// process id to `pidFile` once it ignores the signal, and sh waits for it.
QString StubbornChild(const QString& pidFile)
{
    const QString child = "trap '' TERM; echo $$ > " + platform::ShellQuote(pidFile) + "; exec sleep 30";
    return "sh -c " + platform::ShellQuote(child) + " & wait";
}

// The test's folder: the copy of the test program that runs a case gets the
// folder of the test that started it.
QString SharedFolder(const QTemporaryDir& own)
{
    if (!qEnvironmentVariableIsSet("PELK_SHELL_END_FOLDER"))
        qputenv("PELK_SHELL_END_FOLDER", QFile::encodeName(own.path()));
    return qEnvironmentVariable("PELK_SHELL_END_FOLDER");
}

// Runs `onceStarted` as soon as the stubborn child is there.
void WhenChildStarted(const QString& pidFile, std::function<void()> onceStarted)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, pidFile, onceStarted] {
        if (QFileInfo(pidFile).size() == 0)
            return;
        poll->stop();
        onceStarted();
    });
    poll->start(20);
}

// Alive: there and not a zombie waiting for a parent to reap it.
bool Alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

qint64 ChildPid(const QString& pidFile) { return pelktest::ReadBytes(pidFile).trimmed().toLongLong(); }

// The parent of `pid`, as /proc tells it; 0 once it is gone, reaped.
qint64 ParentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    // pid (comm) state ppid ...: the fields after the command's name.
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// EndAll from a handler served during the wait (as the quit signals do):
// SIGTERM to the group, SIGKILL five seconds later, and the wait returns
// only once the child that outlived sh is gone. Throughout, the child's
// parent is sh or, once sh has ended, the program itself: a child left to
// another parent would stay, killed, as a zombie nobody reaps, and the
// group would not be seen to end.
TEST(ShellEnd, EndAllEndsTheWholeGroupBeforeTheWaitReturns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = SharedFolder(dir) + "/child";
    EXPECT_EXIT(
        {
            qint64 sh = 0;
            qint64 strayParent = 0;
            bool takenIn = false;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                const qint64 parent = ParentOf(ChildPid(pidFile));
                if (parent == ::getpid())
                    takenIn = true;
                else if (parent != 0 && parent != sh && !strayParent)
                    strayParent = parent;
            });
            WhenChildStarted(pidFile, [&] {
                sh = ParentOf(ChildPid(pidFile));
                watch.start(10);
                platform::Shell::EndAll();
            });
            platform::Shell shell;
            shell.SetServeEventsWhileWaiting(true);
            QElapsedTimer clock;
            clock.start();
            shell.Execute(StubbornChild(pidFile));
            const qint64 took = clock.elapsed();
            if (strayParent) {
                std::fprintf(stderr, "the child's parent became %lld, not the program\n",
                             static_cast<long long>(strayParent));
                std::_Exit(3);
            }
            if (!takenIn) {
                std::fprintf(stderr, "the program never became the child's parent\n");
                std::_Exit(4);
            }
            if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(ChildPid(pidFile)))) {
                std::fprintf(stderr, "the child outlived the wait (%lld ms)\n", static_cast<long long>(took));
                std::_Exit(1);
            }
            if (took < 4500 || took > 9000) {
                std::fprintf(stderr, "the child ended after %lld ms, not after the 5 s grace\n",
                             static_cast<long long>(took));
                std::_Exit(2);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Alive(ChildPid(pidFile)));
    qunsetenv("PELK_SHELL_END_FOLDER");
}

// exit() called from a handler served during the wait (as Qt does when the
// display connection is lost): the group ends before the program is gone.
TEST(ShellEnd, ExitDuringTheWaitEndsTheWholeGroupFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = SharedFolder(dir) + "/child";
    QElapsedTimer clock;
    clock.start();
    EXPECT_EXIT(
        {
            WhenChildStarted(pidFile, [] { std::exit(7); });
            platform::Shell shell;
            shell.SetServeEventsWhileWaiting(true);
            shell.Execute(StubbornChild(pidFile));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    // The death test ends when no process holds its pipe, the child included:
    // a child that outlived the program shows as a late end.
    EXPECT_LT(clock.elapsed(), 20000) << "the child outlived the program";
    const qint64 child = ChildPid(pidFile);
    EXPECT_GT(child, 0);
    EXPECT_FALSE(Alive(child)) << "the child outlived the program";
    if (Alive(child))
        ::kill(static_cast<pid_t>(child), SIGKILL);
    qunsetenv("PELK_SHELL_END_FOLDER");
}

}  // namespace
