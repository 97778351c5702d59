// The agent password in a real Secret Service (gnome-keyring on a private bus).
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"

namespace {

using CredentialStore = pelktest::SecretServiceFixture;

TEST_F(CredentialStore, EmptyStoreHoldsNoPassword)
{
    EXPECT_EQ(platform::ReadAgentPassword(), std::nullopt);
}

TEST_F(CredentialStore, WriteReplacesTheOneAgentEntry)
{
    const QString tricky = QString::fromUtf8("pà$s w'\"ord\\ €");
    ASSERT_TRUE(platform::WriteAgentPassword("first"));
    ASSERT_TRUE(platform::WriteAgentPassword(tricky));
    EXPECT_EQ(platform::ReadAgentPassword(), tricky);

    // An empty password is a stored password, not "none".
    ASSERT_TRUE(platform::WriteAgentPassword(QString()));
    EXPECT_EQ(platform::ReadAgentPassword(), QString());

    // One entry: clearing it once leaves none behind.
    ASSERT_TRUE(platform::ClearAgentPassword());
    EXPECT_EQ(platform::ReadAgentPassword(), std::nullopt);
}

// A service that takes the call and never answers must not hold the caller.
TEST_F(CredentialStore, HungServiceAnswersNothingWithinAFewSeconds)
{
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    session->Pause();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(platform::ReadAgentPassword(), std::nullopt);
    EXPECT_LT(clock.elapsed(), 6000);
    clock.restart();
    EXPECT_FALSE(platform::WriteAgentPassword("lost"));
    EXPECT_LT(clock.elapsed(), 6000);
    session->Resume();

    // Once it answers again, the store works as before.
    ASSERT_TRUE(platform::WriteAgentPassword("again"));
    EXPECT_EQ(platform::ReadAgentPassword(), QString("again"));
}

}  // namespace
