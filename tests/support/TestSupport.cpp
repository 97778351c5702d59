/*
 * Gives each test a clean agent environment. SetUp points the XDG folders at the fixture's
 * temporary root, sends message boxes and URL opens into the messages and urls lists, clears the
 * test clock and resets Module1's globals; TearDown closes every window and drops those sinks.
 * OpenMainWindow and PrepareDataFolder rely on that state, so they must run after SetUp. ReadBytes
 * and WriteBytes are small file helpers for tests.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "jobs/FrmMain.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Windows.h"
#include "settings/AgentPassword.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

namespace pelktest {

void AgentFixture::SetUp()
{
    ASSERT_TRUE(root.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + "/config"));
    messages.clear();
    urls.clear();
    // Both lambdas capture this, so TearDown replaces them with empty sinks before the fixture
    // goes away.
    platform::SetMsgBoxSink([this](const QString& text) { messages.append(text); });
    platform::SetShowURLSink([this](const QString& url) { urls.append(url); });
    platform::SetNowForTest(std::nullopt);
    Module1::BinPath = Module1::CurrentPath();
    Module1::IndirizzoIP.clear();
    Module1::Username.clear();
    Module1::Password.clear();
    Module1::ResetPasswordSource();
    Module1::ConfigFile.clear();
    Module1::ArConfigs.Clear();
}

void AgentFixture::TearDown()
{
    platform::WindowRegistry::CloseAll();
    platform::SetMsgBoxSink({});
    platform::SetShowURLSink({});
    platform::SetNowForTest(std::nullopt);
}

QString AgentFixture::dataDir() const { return Module1::DataFolder(); }

void AgentFixture::OpenMainWindow()
{
    FrmMain();
    FrmPref()->hide();
    messages.clear();
    urls.clear();
}

void AgentFixture::PrepareDataFolder()
{
    QDir dir;
    for (const char* sub : {"conf", "log", "bin"})
        ASSERT_TRUE(dir.mkpath(dataDir() + "/" + sub));
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    ASSERT_FALSE(rsync.isEmpty()) << "rsync is not installed";
    // QFile::copy refuses to overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(dataDir() + "/rsync");
    ASSERT_TRUE(QFile::copy(rsync, dataDir() + "/rsync"));
    // Gives the copy 0755 permissions so it can be run.
    QFile::setPermissions(dataDir() + "/rsync", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup |
                                                    QFile::ReadOther | QFile::ExeOther);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT here returns from WriteBytes only; the calling test keeps running.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

}  // namespace pelktest
