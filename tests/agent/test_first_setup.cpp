// The built program's first setup: "Salva" in the parameters window downloads
// rsync from the test appliance behind a slow link (about 20 KB/s, so that
// the download lasts half a minute), and the agent is ended or killed while
// it runs.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "SlowLink.h"
#include "TestAppliance.h"
#include "TestSupport.h"

namespace {

using namespace e2e;

constexpr int kBytesPerSecond = 20 * 1024;

class FirstSetup : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        // The parameters on file (so that the agent starts in the tray), and no rsync.
        appliance = StartApplianceForAgent();
        ASSERT_TRUE(appliance);
        ASSERT_TRUE(QFile::remove(rsync()));
        link = std::make_unique<SlowLink>(appliance->address(), kBytesPerSecond, true);
        ASSERT_TRUE(link->listening()) << "no free loopback address for the slow link";
        PointSetupAt(QStringLiteral("http://") + link->address());
    }

    void TearDown() override
    {
        // A curl that outlived its agent does not outlive the test.
        if (link)
            for (const qint64 pid : ProcessesMentioning(DownloadMarker()))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // setup.json, read at each "Salva": where the download comes from, and its digest.
    void PointSetupAt(const QString& server)
    {
        const QJsonObject setup{{QStringLiteral("DownloadServer"), server},
                                {QStringLiteral("LicenceServer"), server},
                                {QStringLiteral("RsyncSha256"), appliance->servedRsyncSha256()}};
        pelktest::WriteBytes(tmp.path() + QStringLiteral("/config/PelkAgent/setup.json"),
                             QJsonDocument(setup).toJson());
    }

    // The licence page opens in no browser of the machine's: the desktop's
    // opener, found first on the path, notes each address it is given.
    QProcessEnvironment Environment() const
    {
        const QString bin = tmp.path() + QStringLiteral("/browser");
        const QString opener = bin + QStringLiteral("/xdg-open");
        pelktest::WriteBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(OpenedFile()) + "'\n");
        EXPECT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = AgentEnvironment();
        environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        return environment;
    }

    QString OpenedFile() const { return tmp.path() + QStringLiteral("/opened-in-browser"); }
    // The addresses the agent has opened in the browser so far.
    QStringList Opened() const
    {
        return QString::fromLocal8Bit(pelktest::ReadBytes(OpenedFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString LicencePage() const { return QStringLiteral("http://") + link->address() + QStringLiteral("/GPL.html"); }

    QString rsync() const { return dataFolder + QStringLiteral("/rsync"); }
    // What the download's processes have on their command lines.
    QString DownloadMarker() const { return link->address() + QStringLiteral("/files/rsync"); }

    // "Setup" from the tray item's menu and "Salva" in the parameters window;
    // the box that announces the download waits.
    std::optional<DesktopSession::Window> ClickSalva(const DesktopSession& session)
    {
        std::optional<DesktopSession::Window> box;
        ClickSalva(session, box);
        return box;
    }
    void ClickSalva(const DesktopSession& session, std::optional<DesktopSession::Window>& box)
    {
        const auto icon = session.waitForStatusItem(20000);
        ASSERT_TRUE(icon) << "no status item";
        ASSERT_TRUE(session.chooseFromMenu(*icon, 1)) << "a click on the item opens its menu";
        const auto pref = session.waitForWindow(
            [](const DesktopSession::Window& w) { return w.width >= 200 && w.height >= 150; }, 10000);
        ASSERT_TRUE(pref) << "Setup did not show the parameters window";
        // "Salva" is 69 x 20 pixels at (194, 136) in the window.
        session.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), pref->id, QStringLiteral("228"),
                         QStringLiteral("146"), QStringLiteral("click"), QStringLiteral("1")});
        box = session.waitForWindow(
            [&](const DesktopSession::Window& w) { return w.id != pref->id && w.width > 64 && w.height > 64; },
            10000);
        ASSERT_TRUE(box) << "no box announced the download";
    }

    // The same, and Return on the box.
    void PressSalva(const DesktopSession& session)
    {
        const auto box = ClickSalva(session);
        if (HasFatalFailure())
            return;
        session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box->id});
        session.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // The first setup under way: the agent started and its download past its first 40 KB.
    std::unique_ptr<DesktopSession> StartDownload()
    {
        auto session = StartSession(tmp.path(), Tray::Before, {QStringLiteral(PELK_AGENT_BINARY)}, Environment());
        EXPECT_TRUE(session) << "no X display";
        if (!session)
            return nullptr;
        PressSalva(*session);
        if (HasFatalFailure())
            return nullptr;
        EXPECT_TRUE(link->waitForBytesToAgent(40 * 1024, 30000)) << "the download did not get under way";
        EXPECT_FALSE(ProcessesMentioning(DownloadMarker()).isEmpty()) << "no curl under way";
        EXPECT_EQ(Opened(), QStringList{LicencePage()}) << "the licence page did not open in the browser";
        if (HasFailure())
            return nullptr;
        return session;
    }

    // The data folder's names beside the job folders and parametri.db.
    QStringList RsyncEntries() const
    {
        return QDir(dataFolder).entryList({QStringLiteral("rsync*")},
                                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<pelktest::TestAppliance> appliance;
    std::unique_ptr<SlowLink> link;
};

struct QuitSignal {
    const char* name;
    int number;
};

class QuitDuringTheDownload : public FirstSetup, public ::testing::WithParamInterface<QuitSignal> {};

// Logout, shutdown and ^C during the download end the agent as "Termina"
// does: its curl ends with it, and nothing of the download is kept.
TEST_P(QuitDuringTheDownload, EndsTheAgentAndItsCurlAndKeepsNothing)
{
    const auto session = StartDownload();
    if (HasFailure())
        return;
    const qint64 pid = WaitForAgentProcess(5000);
    ASSERT_GT(pid, 0);

    ::kill(static_cast<pid_t>(pid), GetParam().number);
    // The curl's group gets five seconds after SIGTERM before SIGKILL.
    ASSERT_TRUE(session->finished(15000)) << "the agent did not end";
    EXPECT_EQ(session->exitCode(), 0);
    EXPECT_TRUE(ProcessesMentioning(DownloadMarker()).isEmpty()) << "the download's curl outlived the agent";
    EXPECT_EQ(RsyncEntries(), QStringList()) << "what the download left was kept";
}

// Logout while the box that announces the download waits: the agent ends,
// and on its way out opens no page and starts no download.
TEST_F(FirstSetup, EndedWhileTheDownloadNoticeWaitsOpensNoPageAndStartsNoDownload)
{
    const auto session = StartSession(tmp.path(), Tray::Before, {QStringLiteral(PELK_AGENT_BINARY)}, Environment());
    ASSERT_TRUE(session) << "no X display";
    ClickSalva(*session);
    if (HasFatalFailure())
        return;
    const qint64 pid = WaitForAgentProcess(5000);
    ASSERT_GT(pid, 0);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(session->finished(15000)) << "the agent did not end";
    EXPECT_EQ(session->exitCode(), 0);
    // An address handed to the opener on the way out would be noted at once.
    EXPECT_FALSE(WaitForFile(OpenedFile(), 3000)) << "opened: " << Opened().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(appliance->requests().filter(QStringLiteral("/files/rsync")).isEmpty())
        << appliance->requests().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ProcessesMentioning(DownloadMarker()).isEmpty()) << "a curl is under way";
    EXPECT_EQ(RsyncEntries(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitDuringTheDownload,
                         ::testing::Values(QuitSignal{"SIGTERM", SIGTERM}, QuitSignal{"SIGINT", SIGINT},
                                           QuitSignal{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<QuitSignal>& info) { return std::string(info.param.name); });

// A session manager's SIGKILL leaves the download's curl running; whatever
// it writes never stands at ./rsync, and the next start's "Salva" installs
// a checked rsync.
TEST_F(FirstSetup, AKilledAgentsCurlNeverLeavesAnRsyncAndTheNextSalvaMendsIt)
{
    const auto session = StartDownload();
    if (HasFailure())
        return;
    const qint64 pid = WaitForAgentProcess(5000);
    ASSERT_GT(pid, 0);

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(session->finished(10000)) << "the agent did not end";
    ASSERT_FALSE(ProcessesMentioning(DownloadMarker()).isEmpty()) << "the curl did not run on";
    // It runs on to the end of the file, at the link's pace.
    const QDeadlineTimer curlEnd(60000);
    bool appeared = false;
    while (!ProcessesMentioning(DownloadMarker()).isEmpty() && !curlEnd.hasExpired()) {
        appeared = appeared || QFileInfo::exists(rsync()) || QFileInfo(rsync()).isSymLink();
        QTest::qWait(100);
    }
    ASSERT_TRUE(ProcessesMentioning(DownloadMarker()).isEmpty()) << "the curl did not end";
    EXPECT_FALSE(appeared || QFileInfo::exists(rsync())) << "the download stood at ./rsync";

    // The next start; the download comes at full speed now.
    PointSetupAt(appliance->downloadBase());
    const QString second = tmp.path() + QStringLiteral("/second");
    ASSERT_TRUE(QDir().mkpath(second));
    const auto next = StartSession(second, Tray::Before, {QStringLiteral(PELK_AGENT_BINARY)}, Environment());
    ASSERT_TRUE(next) << "no X display";
    PressSalva(*next);
    if (HasFatalFailure())
        return;
    const QDeadlineTimer installed(20000);
    while (RsyncEntries() != QStringList{QStringLiteral("rsync")} && !installed.hasExpired())
        QTest::qWait(100);
    ASSERT_EQ(RsyncEntries(), QStringList{QStringLiteral("rsync")})
        << "no rsync after the next Salva, or what the killed agent left was kept";
    EXPECT_EQ(QString::fromLatin1(
                  QCryptographicHash::hash(pelktest::ReadBytes(rsync()), QCryptographicHash::Sha256).toHex()),
              appliance->servedRsyncSha256());
    EXPECT_EQ(QFileInfo(rsync()).permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

}  // namespace
