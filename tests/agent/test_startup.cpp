// Start-up and quit of the agent in this process, on the offscreen platform.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

#include "AgentTestSupport.h"
#include "agent/PelkAgent.h"
#include "agent/Pref.h"
#include "jobs/FrmMain.h"
#include "jobs/MenuBar1.h"
#include "platform/Exceptions.h"
#include "platform/Shell.h"
#include "platform/StatusItem.h"
#include "platform/Windows.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

namespace {

const QString kNoStatusArea = QStringLiteral("Questa Versione di OS X non è supportata.");

using StartupTest = agenttest::StartupFixture;

TEST_F(StartupTest, AppReturnsTheRegisteredAgentAndRefusesAnyOtherObject)
{
    SetApplicationObject(nullptr);
    EXPECT_THROW(App(), NilObjectException);

    QObject other;
    SetApplicationObject(&other);
    EXPECT_THROW(App(), BadCastException);

    {
        PelkAgent agent;
        agent.Register();
        EXPECT_EQ(App(), &agent);
    }
    // An agent that has ended is no longer the application object.
    EXPECT_THROW(App(), NilObjectException);
}

struct VersionCase {
    int major;
    int minor;
    const char* versione;
};

class VersioneTest : public agenttest::StartupFixture,
                     public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersioneTest, EventOpenWritesMajorDotMinorInDecimal)
{
    platform::StatusItem::SetAvailableForTest(true);
    PelkAgent agent(GetParam().major, GetParam().minor, QStringLiteral("PelkAgent prova"));
    agent.Register();
    EXPECT_TRUE(Module1::Versione.isEmpty()) << "the constructor sets nothing";

    agent.Event_Open();

    EXPECT_EQ(Module1::Versione, QString::fromLatin1(GetParam().versione));
    EXPECT_FALSE(agent.QuitRequested());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(platform::WindowRegistry::Find("FrmMain") == nullptr) << "Event_Open opens no window";
}

INSTANTIATE_TEST_SUITE_P(Versions, VersioneTest,
                         ::testing::Values(VersionCase{1, 10, "1.10"}, VersionCase{2, 0, "2.0"},
                                           VersionCase{1, 0, "1.0"}, VersionCase{10, 1, "10.1"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return "Major" + std::to_string(info.param.major) + "Minor" +
                                    std::to_string(info.param.minor);
                         });

TEST_F(StartupTest, EventOpenPutsTheTitledItemWithItsMenuInTheStatusArea)
{
    platform::StatusItem::SetAvailableForTest(true);
    pelktest::WriteBytes(root.path() + "/config/PelkAgent/preferences.json", R"({"DisplayLen": 7})");
    PelkAgent agent;
    agent.Register();

    agent.Event_Open();

    ASSERT_TRUE(agent.s);
    EXPECT_EQ(agent.s->Title(), QStringLiteral("[Pelk]"));
    EXPECT_FALSE(agent.s->Icon().isNull());
    ASSERT_TRUE(agent.m);
    EXPECT_EQ(agent.s->Menu(), agent.m.get());
    EXPECT_EQ(agent.m->actions().size(), 5);
    EXPECT_EQ(agent.VersionMenuItem->text(), QStringLiteral(PELK_LONG_VERSION));
    EXPECT_EQ(Pref::DisplayLen(), 7) << "the display options are loaded";
}

TEST_F(StartupTest, WithoutAStatusAreaEventOpenSaysSoOnceAndQuits)
{
    platform::StatusItem::SetAvailableForTest(false);
    PelkAgent agent(1, 10, QStringLiteral("PelkAgent prova"));
    agent.Register();

    agent.Event_Open();

    EXPECT_EQ(messages, QStringList{kNoStatusArea});
    EXPECT_TRUE(agent.QuitRequested());
    EXPECT_EQ(Module1::Versione, QStringLiteral("1.10"));
}

// At login the tray host may come up after the agent: Event_Open waits for it.
TEST_F(StartupTest, AStatusAreaThatComesUpDuringTheWaitGetsTheItem)
{
    PelkAgent::SetStatusAreaWaitForTest(10000);
    platform::StatusItem::SetAvailableForTest(false);
    QTimer::singleShot(300, [] { platform::StatusItem::SetAvailableForTest(true); });
    PelkAgent agent;
    agent.Register();

    agent.Event_Open();

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(agent.QuitRequested());
    ASSERT_TRUE(agent.s);
    EXPECT_EQ(agent.s->Menu(), agent.m.get());
}

// A quit asked for while the agent waits (a logout) ends the wait, and
// there is nothing to say about the missing status area.
TEST_F(StartupTest, AQuitDuringTheWaitForAStatusAreaEndsItQuietly)
{
    PelkAgent::SetStatusAreaWaitForTest(10000);
    platform::StatusItem::SetAvailableForTest(false);
    PelkAgent agent;
    agent.Register();
    QTimer::singleShot(300, &agent, [&agent] { agent.Quit(); });
    QElapsedTimer clock;
    clock.start();

    agent.Event_Open();

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(agent.QuitRequested());
}

TEST_F(StartupTest, EventClosePausesTwoHundredMilliseconds)
{
    PelkAgent agent;
    QElapsedTimer clock;
    clock.start();
    agent.Event_Close();
    EXPECT_GE(clock.elapsed(), 200);
}

// The whole start-up in this process: RunAgent runs to the event loop, the
// check below runs on the loop, then the agent is made to quit one way or
// another and RunAgent must come back with status 0 after the 200 ms pause.
struct QuitWay {
    const char* name;
    std::function<void()> quit;
};

class RunAgentTest : public agenttest::StartupFixture,
                     public ::testing::WithParamInterface<QuitWay> {};

TEST_P(RunAgentTest, StartsInOrderRunsTheLoopAndEndsThroughTheCloseHandler)
{
    platform::StatusItem::SetAvailableForTest(true);
    WriteParameters(QStringLiteral("tester"));

    bool checked = false;
    qint64 quitToEnd = -1;
    QElapsedTimer clock;
    QTimer probe;  // on the stack, so it cannot outlive this test
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        checked = true;
        class FrmMain* main = platform::OpenInstance<class FrmMain>();
        EXPECT_TRUE(main != nullptr) << "the main window is built before the loop runs";
        if (main) {
            // Versione was set by the application's Open handler before the
            // main window's Open handler put it in the title.
            EXPECT_EQ(main->windowTitle(),
                      QStringLiteral("PelkAgent Ver %1.%2").arg(PELK_VERSION_MAJOR).arg(PELK_VERSION_MINOR));
            EXPECT_FALSE(main->isVisible()) << "a user on file keeps the main window hidden";
            EXPECT_TRUE(main->Timer1()->isActive());
            // A visible window that refuses to close must not stop the quit.
            main->show();
        }
        EXPECT_FALSE(FrmPref()->isVisible());
        EXPECT_TRUE(messages.isEmpty());
        clock.start();
        GetParam().quit();
    });
    probe.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);

    const int status = RunAgent();
    quitToEnd = clock.isValid() ? clock.elapsed() : -1;

    EXPECT_TRUE(checked);
    EXPECT_EQ(status, 0);
    EXPECT_GE(quitToEnd, 200) << "Event_Close pauses before the end";
    EXPECT_THROW(App(), NilObjectException);
    // Every way of quitting ends the commands of a run under way, as a quit signal does.
    EXPECT_TRUE(platform::Shell::Ending());
}

INSTANTIATE_TEST_SUITE_P(
    QuitWays, RunAgentTest,
    ::testing::Values(QuitWay{"Termina", [] { App()->QuitMenu->trigger(); }},
                      QuitWay{"EditorQuit", [] { MenuBar1()->FileQuit()->trigger(); }},
                      QuitWay{"CoreApplicationQuit", [] { QCoreApplication::quit(); }}),
    [](const ::testing::TestParamInfo<QuitWay>& info) { return std::string(info.param.name); });

// A file where the data folder belongs: LeggiINI can make neither the folder
// nor parametri.db and raises inside the main window's Open handler.
TEST_F(StartupTest, AFailingStartUpStepIsReportedAndTheAgentStaysInTheTray)
{
    platform::StatusItem::SetAvailableForTest(true);
    pelktest::WriteBytes(dataDir(), "not a folder");

    bool checked = false;
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        checked = true;
        ASSERT_EQ(messages.size(), 1) << messages.join(" / ").toStdString();
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Errore non gestito: "))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QStringLiteral("parametri.db"))) << messages[0].toStdString();
        // The item and its menu are in place, and its commands answer.
        ASSERT_TRUE(App()->s);
        EXPECT_EQ(App()->s->Menu(), App()->m.get());
        EXPECT_FALSE(App()->QuitRequested());
        App()->UpdateMEnu->trigger();
        EXPECT_EQ(urls, QStringList{QStringLiteral("http://")});
        App()->QuitMenu->trigger();
    });
    probe.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);

    ::testing::internal::CaptureStderr();
    const int status = RunAgent();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(checked) << "the event loop did not run";
    EXPECT_EQ(status, 0);
    EXPECT_NE(errors.find("unhandled error"), std::string::npos) << errors;
}

TEST_F(StartupTest, WithoutAStatusAreaRunAgentEndsWithStatusZeroAndOpensNoWindow)
{
    platform::StatusItem::SetAvailableForTest(false);
    WriteParameters(QStringLiteral("tester"));
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);

    QElapsedTimer clock;
    clock.start();
    const int status = RunAgent();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(messages, QStringList{kNoStatusArea});
    EXPECT_TRUE(platform::WindowRegistry::Find("FrmMain") == nullptr);
    EXPECT_TRUE(platform::WindowRegistry::Find("FrmPref") == nullptr);
    EXPECT_GE(clock.elapsed(), 200) << "Event_Close runs on this way out too";
}

}  // namespace
