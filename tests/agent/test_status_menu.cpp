// The status menu: its entries and what each command does.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "AgentTestSupport.h"
#include "agent/MyCocoaMenuItem.h"
#include "agent/PelkAgent.h"
#include "jobs/FrmMain.h"
#include "platform/Windows.h"
#include "platform/CredentialStore.h"
#include "settings/FrmPref.h"
#include "settings/LeggiINI.h"
#include "settings/Module1.h"

namespace {

// An agent registered as the application object with its menu built, as
// Event_Open leaves it, but without a status area.
class StatusMenuTest : public agenttest::StartupFixture {
protected:
    // The base fixture's set-up runs first; the agent is then registered and its menu built, with
    // no status area, so each test reaches the entries only through agent.m and the agent's action
    // members.
    void SetUp() override
    {
        agenttest::StartupFixture::SetUp();
        agent.Register();
        agent.BuildStatusMenu();
    }

    // The third argument is the text the version entry must show unchanged, as the first test
    // checks.
    PelkAgent agent{1, 10, QStringLiteral("PelkAgent 1.10 (prova)")};
};

// Each entry is checked in menu order against one table row for text, enabled state, separator,
// shortcut, owning member and number, so a swap of any two entries fails.
TEST_F(StatusMenuTest, HasTheFiveEntriesInOrderWithTheirNumbersAndStates)
{
    ASSERT_TRUE(agent.m);
    EXPECT_TRUE(agent.m->title().isEmpty());
    const QList<QAction*> entries = agent.m->actions();
    ASSERT_EQ(entries.size(), 5);

    struct Expected {
        QString text;
        int number;  // 0: none
        bool enabled;
        QAction* property;
    };
    // The numbers do not follow menu order (2, 4, 3, 0, 1), and the member names differ from the
    // texts, so this table pins which member holds which entry; only the version row has number 0
    // and is disabled.
    const Expected expected[] = {
        {QStringLiteral("Console"), 2, true, agent.VisitWebsiteMenu},
        {QStringLiteral("Setup"), 4, true, agent.LocalIPMenu},
        {QStringLiteral("Interfaccia Appliance"), 3, true, agent.UpdateMEnu},
        {QStringLiteral("PelkAgent 1.10 (prova)"), 0, false, agent.VersionMenuItem},
        {QStringLiteral("Termina"), 1, true, agent.QuitMenu},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QAction* entry = entries[i];
        EXPECT_EQ(entry->text(), expected[i].text);
        EXPECT_EQ(entry->isEnabled(), expected[i].enabled);
        EXPECT_FALSE(entry->isSeparator());
        EXPECT_TRUE(entry->shortcut().isEmpty());
        EXPECT_EQ(entry, expected[i].property);
        auto* item = qobject_cast<platform::MenuItem*>(entry);
        ASSERT_TRUE(item);
        // HasTag must be false exactly for the version entry, and Tag must then still read 0.
        EXPECT_EQ(item->HasTag(), expected[i].number != 0);
        EXPECT_EQ(item->Tag(), expected[i].number);
        EXPECT_EQ(qobject_cast<MyCocoaMenuItem*>(entry) != nullptr, expected[i].number != 0)
            << "the commands are MyCocoaMenuItem entries, the version a plain one";
    }
}

TEST_F(StatusMenuTest, TheVersionEntryCannotBeChosen)
{
    // Clicked in the open menu, as a user would: nothing is chosen.
    QSignalSpy chosen(agent.m.get(), &QMenu::triggered);
    // The menu is shown and exposed first, because actionGeometry and the mouse click need a
    // visible menu; an empty rectangle would make the click miss every entry.
    agent.m->popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(agent.m.get()));
    const QRect entry = agent.m->actionGeometry(agent.VersionMenuItem);
    ASSERT_FALSE(entry.isEmpty());
    QTest::mouseClick(agent.m.get(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(chosen.count(), 0) << "the version entry was chosen";
    EXPECT_TRUE(agent.m->isVisible()) << "a click on a greyed entry leaves the menu open";
    agent.m->hide();

    // After the click, none of the commands has acted: no quit request, no URL opened, and neither
    // window exists.
    EXPECT_FALSE(agent.QuitRequested());
    EXPECT_TRUE(urls.isEmpty());
    EXPECT_TRUE(platform::WindowRegistry::Find("FrmMain") == nullptr);
    EXPECT_TRUE(platform::WindowRegistry::Find("FrmPref") == nullptr);
}

TEST_F(StatusMenuTest, SetupShowsThenHidesTheParametersWindow)
{
    WriteParameters(QStringLiteral("tester"));
    // FrmPref() returns the preferences window, which is hidden here as start-up leaves it, so the
    // first trigger has to show it.
    FrmPref()->hide();  // as start-up leaves it

    agent.LocalIPMenu->trigger();
    ASSERT_TRUE(platform::OpenInstance<class FrmPref>());
    EXPECT_TRUE(FrmPref()->isVisible());

    class FrmPref* first = FrmPref();
    // A second trigger hides the same instance instead of opening another one, and a third shows
    // it again.
    agent.LocalIPMenu->trigger();
    EXPECT_FALSE(FrmPref()->isVisible());
    EXPECT_EQ(FrmPref(), first) << "the same window, hidden, not a new one";

    agent.LocalIPMenu->trigger();
    EXPECT_TRUE(FrmPref()->isVisible());
}

// A keyring that hung while the agent started and answers now: opening
// "Setup" reads it again, so the window shows the stored password.
TEST_F(StatusMenuTest, SetupReadsAPasswordTheKeyringWouldNotGiveAtStartUp)
{
    WriteParameters(QStringLiteral("tester"));
    ASSERT_TRUE(platform::WriteAgentPassword("stored"));
    // With the session paused, LeggiINI gets no password, and the assertion below confirms the box
    // is empty; the session resumes before the trigger so that Setup can read the keyring again.
    session->Pause();
    LeggiINI();
    session->Resume();
    ASSERT_EQ(FrmPref()->TxtPassword()->text(), QString()) << "the keyring answered at start-up";

    agent.LocalIPMenu->trigger();
    EXPECT_TRUE(FrmPref()->isVisible());
    EXPECT_EQ(FrmPref()->TxtPassword()->text(), QString("stored"));
    // The read also updates Module1::Password, not only the text box.
    EXPECT_EQ(Module1::Password, QString("stored"));
}

TEST_F(StatusMenuTest, ConsoleShowsTheHiddenMainWindowAsItWas)
{
    WriteParameters(QStringLiteral("tester"));
    class FrmMain* main = FrmMain();
    // The title and row count are captured so that the trigger below can be shown to reveal the
    // window without rebuilding or refilling it.
    ASSERT_FALSE(main->isVisible()) << "with a user on file the main window starts hidden";
    const QString title = main->windowTitle();
    const int rows = main->ListBox1()->count();

    agent.VisitWebsiteMenu->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(FrmMain(), main) << "the open window is shown, not a new one";
    EXPECT_EQ(main->windowTitle(), title);
    EXPECT_EQ(main->ListBox1()->count(), rows);

    // Unlike Setup, a second Console trigger does not toggle the window.
    agent.VisitWebsiteMenu->trigger();
    EXPECT_TRUE(main->isVisible()) << "a visible window stays visible";
}

TEST_F(StatusMenuTest, ConsoleBuildsTheMainWindowWhenThereIsNone)
{
    WriteParameters(QStringLiteral("tester"));
    ASSERT_TRUE(platform::WindowRegistry::Find("FrmMain") == nullptr);
    agent.VisitWebsiteMenu->trigger();
    // Console has created the window itself, and OpenInstance finds it.
    class FrmMain* main = platform::OpenInstance<class FrmMain>();
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(StatusMenuTest, ApplianceInterfaceOpensTheAddressUnchanged)
{
    const struct {
        QString address;
        QString url;
    } cases[] = {
        {QStringLiteral("192.168.1.1"), QStringLiteral("http://192.168.1.1")},
        {QString(), QStringLiteral("http://")},
        {QStringLiteral(" pelk.local:8080/a b "), QStringLiteral("http:// pelk.local:8080/a b ")},
    };
    for (const auto& c : cases) {
        // The list is cleared for each case, so each trigger must open exactly one URL.
        urls.clear();
        Module1::IndirizzoIP = c.address;
        agent.UpdateMEnu->trigger();
        EXPECT_EQ(urls, QStringList{c.url}) << c.address.toStdString();
    }
    // No message appears even for the empty address.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StatusMenuTest, OtherNumbersDoNothing)
{
    for (int number : {0, 5, -1, 99}) {
        SCOPED_TRACE(number);
        // The item belongs to no menu of the agent, so only its number could select a command; 0,
        // 5, -1 and 99 select none.
        MyCocoaMenuItem item(QStringLiteral("x"), nullptr);
        item.SetTag(number);
        item.trigger();
        EXPECT_FALSE(agent.QuitRequested());
        EXPECT_TRUE(urls.isEmpty());
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(platform::WindowRegistry::Find("FrmMain") == nullptr);
        EXPECT_TRUE(platform::WindowRegistry::Find("FrmPref") == nullptr);
    }
}

TEST_F(StatusMenuTest, TerminaAsksTheApplicationToQuit)
{
    // Outside the event loop the request is kept; RunAgentTest covers the loop.
    agent.QuitMenu->trigger();
    EXPECT_TRUE(agent.QuitRequested());
}

}  // namespace
