// The agent password in a real Secret Service (gnome-keyring on a private bus).
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"

namespace {

using CredentialStore = pelktest::SecretServiceFixture;

TEST_F(CredentialStore, EmptyStoreHoldsNoPassword)
{
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kNoEntry);
}

TEST_F(CredentialStore, WriteReplacesTheOneAgentEntry)
{
    const QString tricky = QString::fromUtf8("pà$s w'\"ord\\ €");
    ASSERT_TRUE(platform::WriteAgentPassword("first"));
    ASSERT_TRUE(platform::WriteAgentPassword(tricky));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(tricky));

    // An empty password is a stored password, not "none".
    ASSERT_TRUE(platform::WriteAgentPassword(QString()));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString()));

    // One entry: clearing it once leaves none behind.
    ASSERT_TRUE(platform::ClearAgentPassword());
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kNoEntry);
}

// Blanks around a password are part of it, on every write and read, also
// once the service has written its keyring file and read it back.
TEST_F(CredentialStore, BlanksAroundThePasswordSurviveTheKeyringFile)
{
    const QString password = QStringLiteral("  pw with blanks ");
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(platform::WriteAgentPassword(password));
        ASSERT_EQ(platform::ReadAgentPassword(), pelktest::Found(password)) << "round " << round;
    }
    session->RestartKeyring();
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(password));
}

// A service that takes the call and never answers must not hold the caller.
TEST_F(CredentialStore, HungServiceAnswersNothingWithinAFewSeconds)
{
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    session->Pause();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kUnreadable);
    EXPECT_LT(clock.elapsed(), 6000);
    clock.restart();
    EXPECT_FALSE(platform::WriteAgentPassword("lost"));
    EXPECT_LT(clock.elapsed(), 6000);
    session->Resume();

    // Once it answers again, the store works as before.
    ASSERT_TRUE(platform::WriteAgentPassword("again"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("again")));
}

// A keyring locked, not answering, or loaded from disk and never unlocked
// (it then lists no items at all): "cannot be read", never "holds none", no
// write is taken for stored, and once it is ready again it is reached again
// without a restart of ours.
TEST_F(CredentialStore, LockedOrStoppedKeyringIsUnreadableNotEmpty)
{
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    const struct {
        const char* how;
        void (pelktest::SecretServiceSession::*make)();
    } cases[] = {
        {"locked", &pelktest::SecretServiceSession::Lock},
        {"stopped", &pelktest::SecretServiceSession::StopKeyring},
        {"locked from the start", &pelktest::SecretServiceSession::RestartKeyringLocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        (session->*c.make)();
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kUnreadable);
        EXPECT_FALSE(platform::WriteAgentPassword("other"));
        session->Ready();
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
    }
}

}  // namespace
