// "Salva" in the parameters window of the built program, when the keyring
// has to ask the user first: gnome-keyring with no keyring yet, or with its
// login keyring locked, shows the desktop's own prompt (gcr-prompter, on the
// session's display), and the test answers it as a user would.
#include <QDeadlineTimer>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "DesktopSession.h"
#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"

namespace {

using namespace e2e;

constexpr const char* kTyped = "typed in Setup";

// How the keyring stands when "Salva" is pressed.
enum class Keyring { None, Locked };
// What the user does with the keyring's prompt.
enum class Answer { Continue, Cancel };

class KeyringPrompt : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        keyring = &pelktest::SecretServiceSession::Ensure();
        keyring->Ready();
        ASSERT_TRUE(platform::ClearAgentPassword());
        // Parameters on file, so that the agent starts in the tray; no appliance is reached.
        PrepareAgentFolder(QStringLiteral("127.0.0.1"), QStringLiteral("agent"), QStringLiteral("legacy"));
    }

    void TearDown() override
    {
        if (keyring)
            keyring->Release();
    }

    void Prepare(Keyring state)
    {
        if (state == Keyring::None)
            keyring->RestartKeyringWithoutKeyrings();
        else
            keyring->RestartKeyringLocked();
    }

    // The agent on the keyring's bus, and the prompter on its display.
    void Start()
    {
        QProcessEnvironment environment = AgentEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        desktop = StartSession(tmp.path(), Tray::Before, {QStringLiteral(PELK_AGENT_BINARY)}, environment);
        ASSERT_TRUE(desktop) << "no X display";
        keyring->UsePrompter(desktop->display(), desktop->xauthority());
    }

    // "Setup" from the tray item's menu, a new password typed, "Salva".
    void TypePasswordAndSave()
    {
        const auto icon = desktop->waitForStatusItem(20000);
        ASSERT_TRUE(icon) << "no status item";
        ASSERT_TRUE(desktop->chooseFromMenu(*icon, 1)) << "a click on the item opens its menu";
        const auto pref = desktop->waitForWindow(
            [](const DesktopSession::Window& w) { return w.width >= 200 && w.height >= 150; }, 10000);
        ASSERT_TRUE(pref) << "Setup did not show the parameters window";
        prefId = pref->id;
        // The password field is 128 x 22 pixels at (135, 103), "Salva" 69 x 20 at (194, 136).
        desktop->xdotool({"mousemove", "--window", pref->id, "199", "114", "click", "1"});
        desktop->xdotool({"windowfocus", "--sync", pref->id});
        desktop->xdotool({"key", "ctrl+a"});
        desktop->xdotool({"type", "--delay", "20", kTyped});
        desktop->xdotool({"mousemove", "--window", pref->id, "228", "146", "click", "1"});
    }

    // The keyring as `state` says, the agent started, a new password saved.
    void SaveWithKeyring(Keyring state)
    {
        Prepare(state);
        Start();
        if (HasFatalFailure())
            return;
        TypePasswordAndSave();
    }

    // The prompter's visible window, once it shows.
    std::optional<QString> WaitForPrompt(int timeoutMs) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        do {
            if (const auto prompt = Prompt())
                return prompt;
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        return std::nullopt;
    }

    std::optional<QString> Prompt() const
    {
        const QString ids = desktop->xdotool({"search", "--onlyvisible", "--class", "gcr-prompter"});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            const QString geometry = desktop->xdotool({"getwindowgeometry", "--shell", id});
            if (!geometry.contains("WIDTH=10\n"))  // its group leader is a 10 x 10 window
                return id;
        }
        return std::nullopt;
    }

    // A box of the agent's, beside the parameters window (hidden by "Salva").
    bool IsBox(const DesktopSession::Window& w) const
    {
        // The main window is 376 pixels high, the status item 30.
        return w.id != prefId && w.width > 64 && w.height > 64 && w.height < 300;
    }
    bool WaitForBox(int timeoutMs) const
    {
        return desktop->waitForWindow([this](const DesktopSession::Window& w) { return IsBox(w); }, timeoutMs)
            .has_value();
    }
    QString Windows() const
    {
        QStringList all;
        for (const DesktopSession::Window& w : desktop->visibleAgentWindows())
            all.append(QStringLiteral("%1x%2").arg(w.width).arg(w.height));
        return all.join(QStringLiteral(", "));
    }
    bool BoxShowing() const
    {
        for (const DesktopSession::Window& window : desktop->visibleAgentWindows())
            if (IsBox(window))
                return true;
        return false;
    }

    void AnswerPrompt(const QString& prompt, Keyring state, Answer answer) const
    {
        desktop->xdotool({"windowfocus", "--sync", prompt});
        if (answer == Answer::Cancel) {
            desktop->xdotool({"key", "Escape"});
            return;
        }
        if (state == Keyring::None) {
            // A new keyring's password, and again to confirm it.
            desktop->xdotool({"type", "--delay", "20", "new keyring pw"});
            desktop->xdotool({"key", "Tab"});
            desktop->xdotool({"type", "--delay", "20", "new keyring pw"});
        } else {
            desktop->xdotool({"type", "--delay", "20", pelktest::SecretServiceSession::KeyringPassword()});
        }
        desktop->xdotool({"key", "Return"});
    }

    pelktest::SecretServiceSession* keyring = nullptr;
    std::unique_ptr<DesktopSession> desktop;
    QString prefId;
};

struct PromptCase {
    const char* name;
    Keyring state;
    Answer answer;
};

class KeyringPromptAnswer : public KeyringPrompt, public ::testing::WithParamInterface<PromptCase> {};

// The prompt waits for the user, however long they take, while the agent
// goes on serving its windows and its status item. Continue stores the typed
// password and says nothing; Cancel stores nothing and gives the failure box.
TEST_P(KeyringPromptAnswer, WaitsForTheUserAndDoesWhatTheySaid)
{
    const PromptCase& c = GetParam();
    SaveWithKeyring(c.state);
    if (HasFatalFailure())
        return;
    const QDeadlineTimer tenSeconds(10000);
    const auto prompt = WaitForPrompt(20000);
    ASSERT_TRUE(prompt) << "the keyring's prompt did not show";

    // Meanwhile the status item answers: a click sent to it opens its menu.
    // (The prompter holds the pointer and the keyboard, as a system prompt
    // does: a real click would reach the prompter only.)
    const auto icon = desktop->waitForStatusItem(5000);
    ASSERT_TRUE(icon);
    desktop->xdotool({"click", "--window", icon->id, "1"});
    const auto menu = desktop->waitForWindow(
        [&](const DesktopSession::Window& w) {
            return w.id != icon->id && w.height >= 50 && w.height < 300 && w.width < 400;
        },
        10000);
    ASSERT_TRUE(menu) << "the status item did not answer during the prompt; windows: " << Windows().toStdString();
    // "Console", its first entry, shows the main window.
    desktop->xdotool({"mousemove", QString::number(menu->x + menu->width / 2),
                      QString::number(menu->y + menu->height / 10)});
    desktop->xdotool({"click", "--window", menu->id, "1"});
    EXPECT_TRUE(desktop->waitForWindow(
        [](const DesktopSession::Window& w) { return w.width >= 500 && w.height >= 350; }, 10000))
        << "\"Console\" showed no main window during the prompt; windows: " << Windows().toStdString();

    while (!tenSeconds.hasExpired())
        QTest::qWait(200);
    ASSERT_EQ(Prompt(), prompt) << "the prompt was withdrawn before the user answered";
    ASSERT_FALSE(BoxShowing()) << "a box showed before the user answered";

    AnswerPrompt(*prompt, c.state, c.answer);
    if (c.answer == Answer::Continue) {
        const QDeadlineTimer stored(20000);
        while (platform::ReadAgentPassword() != pelktest::Found(kTyped) && !stored.hasExpired())
            QTest::qWait(200);
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(kTyped));
        QTest::qWait(1000);
        EXPECT_FALSE(BoxShowing()) << "a box showed after the password was stored";
    } else {
        EXPECT_TRUE(WaitForBox(20000)) << "no failure box after the prompt was cancelled; windows: "
                                       << Windows().toStdString();
        EXPECT_EQ(platform::ReadAgentPassword(),
                  c.state == Keyring::None ? pelktest::kNoEntry : pelktest::kUnreadable);
        QTest::qWait(2000);
        EXPECT_FALSE(Prompt()) << "the prompt came again after it was cancelled";
    }
    EXPECT_TRUE(desktop->running()) << "the agent ended";
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyringPromptAnswer,
                         ::testing::Values(PromptCase{"NoKeyringContinue", Keyring::None, Answer::Continue},
                                           PromptCase{"NoKeyringCancel", Keyring::None, Answer::Cancel},
                                           PromptCase{"LockedContinue", Keyring::Locked, Answer::Continue},
                                           PromptCase{"LockedCancel", Keyring::Locked, Answer::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyring that stops answering while its prompt shows (or once the user
// has answered it) is given up on within a few seconds, as one that never
// answered: the failure box shows, and the agent goes on.
TEST_F(KeyringPrompt, AKeyringThatStopsAnsweringDuringThePromptIsGivenUpOn)
{
    SaveWithKeyring(Keyring::None);
    if (HasFatalFailure())
        return;
    const auto prompt = WaitForPrompt(20000);
    ASSERT_TRUE(prompt) << "the keyring's prompt did not show";

    keyring->Pause();
    AnswerPrompt(*prompt, Keyring::None, Answer::Continue);
    // The limit is a few seconds; this leaves room for a loaded machine.
    EXPECT_TRUE(WaitForBox(30000)) << "no failure box while the keyring did not answer; windows: "
                                   << Windows().toStdString();
    keyring->Resume();
    EXPECT_TRUE(desktop->running()) << "the agent ended";
}

}  // namespace
