// An appliance address given as an IPv6 literal in brackets, the form the
// parameters window takes: the real rsync of a run and the notices' URLs read
// the same host from it. rsync is given a program to start in place of its
// connection (RSYNC_CONNECT_PROG), which writes down the host it was given;
// nothing is sent anywhere.
#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/DojoB.h"
#include "platform/Shell.h"
#include "settings/Module1.h"

using pelktest::ReadBytes;

namespace {

class BracketedIPv6Appliance : public pelktest::AgentFixture {};

TEST_F(BracketedIPv6Appliance, RsyncAndTheNoticesReachTheSameHost)
{
    PrepareDataFolder();
    const QString source = root.path() + "/Docs/";
    ASSERT_TRUE(QDir().mkpath(source));
    Module1::IndirizzoIP = "[fd00::1]";
    Module1::Username = "agent";
    const QString destination = Module1::Username + "@" + Module1::IndirizzoIP + "::agent/pc";

    const QString seen = root.path() + "/host";
    const QMap<QString, QString> environment{
        {"RSYNC_CONNECT_PROG", "printf '%s\\n' %H >> '" + seen + "'; exit 1"}};
    // What a run has in place when its rsync starts.
    pelktest::WriteBytes(dataDir() + "/conf/Docs.exclude", "");
    pelktest::WriteBytes(dataDir() + "/log/Docs.doc", "log\n");
    platform::Shell shell;
    const QString transfer =
        shell.Execute(jobs::TransferCommandLine("Docs", jobs::RunOptions{{source}, "", false, ""}, destination),
                      environment)
            .output;
    const QString upload = shell.Execute(jobs::LogUploadCommandLine("Docs", destination), environment).output;
    EXPECT_EQ(ReadBytes(seen), QByteArray("fd00::1\nfd00::1\n")) << (transfer + upload).toStdString();

    for (const QString& notice : {jobs::HostNoticeUrl("pc"), jobs::RunNoticeUrl("pc", "Docs", "")}) {
        const QUrl url(notice, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << notice.toStdString();
        EXPECT_EQ(url.host(), QString("fd00::1")) << notice.toStdString();
        EXPECT_EQ(url.port(), -1) << notice.toStdString();
    }
}

}  // namespace
