// One agent per data folder: the lock is on the folder itself, so that no way
// of starting a second agent on it gets past; and no lock at all is said, not
// a reason to stop.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "TestSupport.h"
#include "agent/SingleInstance.h"

namespace {

using namespace e2e;
using SingleInstance::Outcome;

TEST(SingleInstance, TheDataFolderItselfIsLockedOnce)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.path() + QStringLiteral("/data/PelkAgent");
    ASSERT_EQ(SingleInstance::Acquire(folder), Outcome::Acquired);
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "the missing folder was not made";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the lock leaves a file in the data folder";

    EXPECT_EQ(SingleInstance::Acquire(folder), Outcome::AlreadyRunning);
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/data"), tmp.path() + QStringLiteral("/link")));
    EXPECT_EQ(SingleInstance::Acquire(tmp.path() + QStringLiteral("/link/PelkAgent")), Outcome::AlreadyRunning);
}

TEST(SingleInstance, AFolderThatCannotBeMadeIsNoLockAndSaysWhy)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    pelktest::WriteBytes(tmp.path() + QStringLiteral("/file"), "not a folder");
    QString reason;
    EXPECT_EQ(SingleInstance::Acquire(tmp.path() + QStringLiteral("/file/PelkAgent"), &reason), Outcome::Unavailable);
    EXPECT_FALSE(reason.isEmpty());
}

class OneAgent : public EndToEndTest {};

// An agent runs on a data folder; a second one started on that folder in
// another way says so in one line and ends with status 0.
TEST_F(OneAgent, ASecondAgentOnTheDataFolderEndsHoweverItIsStarted)
{
    PrepareAgentFolder(QStringLiteral("127.0.0.1"), QStringLiteral("pelkagent"), QStringLiteral("segreto"));
    if (HasFatalFailure())
        return;
    const auto session = StartSession(tmp.path(), Tray::Before, {QStringLiteral(PELK_AGENT_BINARY)}, AgentEnvironment());
    ASSERT_TRUE(session) << "no X display";
    ASSERT_TRUE(session->waitForStatusItem(20000)) << "the first agent did not start";
    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(dataHome, link));

    struct Way {
        const char* name;
        const char* variable;
        QString value;  // empty: the variable is not set
    };
    const Way ways[] = {
        {"without a runtime folder", "XDG_RUNTIME_DIR", QString()},
        {"with another runtime folder", "XDG_RUNTIME_DIR", tmp.path() + QStringLiteral("/config")},
        {"with another home", "HOME", tmp.path() + QStringLiteral("/config")},
        {"through a link to the data folder", "XDG_DATA_HOME", link},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QProcessEnvironment environment = AgentEnvironment();
        environment.remove(QLatin1String(way.variable));
        if (!way.value.isEmpty())
            environment.insert(QLatin1String(way.variable), way.value);
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(PELK_AGENT_BINARY), {});
        ASSERT_TRUE(second.waitForFinished(15000)) << "the second agent did not end";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        const QByteArray said = second.readAllStandardError();
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.contains("already running")) << said.constData();
    }
    EXPECT_TRUE(session->running());
    EXPECT_EQ(AgentProcesses(dataHome).size(), 1);
}

// A data folder that cannot be locked is named in one line, and the agent
// runs all the same: its status item comes up.
TEST_F(OneAgent, NoLockIsSaidWithItsPathAndTheAgentRuns)
{
    const QString plainFile = tmp.path() + QStringLiteral("/not-a-folder");
    pelktest::WriteBytes(plainFile, "a file where the data home should be");
    QProcessEnvironment environment = AgentEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), plainFile);
    const QString said = tmp.path() + QStringLiteral("/agent.err");
    const QStringList command{QStringLiteral("bash"), QStringLiteral("-c"), QStringLiteral("exec \"$@\" 2>\"$0\""), said,
                              QStringLiteral(PELK_AGENT_BINARY)};
    const auto session = StartSession(tmp.path(), Tray::Before, command, environment);
    ASSERT_TRUE(session) << "no X display";

    EXPECT_TRUE(session->waitForStatusItem(20000)) << "the agent did not run without its lock";
    EXPECT_TRUE(session->running());
    const QString firstLine = QString::fromLocal8Bit(pelktest::ReadBytes(said)).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(firstLine.startsWith(QStringLiteral("PelkAgent: cannot lock ") + plainFile + QStringLiteral("/PelkAgent ")))
        << firstLine.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/PelkAgent.lock")));
}

}  // namespace
