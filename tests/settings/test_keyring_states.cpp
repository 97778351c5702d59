// The agent password through the keyring's real states: locked from the
// start, restarted between a read and a write, kept as plain text, with an
// agent entry in another collection.
#include <QTest>

#include <gtest/gtest.h>

#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"

namespace {

using KeyringStates = pelktest::SecretServiceFixture;

// The agent's entry is the default collection's: one elsewhere is not read,
// and a save neither fails because of it nor changes it.
TEST_F(KeyringStates, AnEntryInAnotherCollectionNeitherShadowsNorBreaksSaves)
{
    session->StoreAgentEntryIn("session", "older");
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kNoEntry);

    ASSERT_TRUE(platform::WriteAgentPassword("new"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("new")));
    ASSERT_TRUE(platform::WriteAgentPassword("newer"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("newer")));
}

// A keyring that restarted since the last call: the first write is stored
// and says so.
TEST_F(KeyringStates, AWriteAfterTheKeyringRestartedIsStoredAndSaysSo)
{
    ASSERT_TRUE(platform::WriteAgentPassword("first"));
    ASSERT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("first")));
    for (const char* password : {"second", "third"}) {
        session->RestartKeyring();
        EXPECT_TRUE(platform::WriteAgentPassword(password)) << password;
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString(password)));
    }
}

// Read, restart, write, as between start-up and a later "Salva". The read
// follows an earlier restart, so the connection in use is one that a read
// opened; on it a store reaches the new keyring process while a search still
// goes to the old one: the store holds and its read-back fails. The write
// says what the keyring holds, with or without the event loop running
// between the calls.
TEST_F(KeyringStates, ReadThenRestartThenWriteIsStoredAndSaysSo)
{
    ASSERT_TRUE(platform::WriteAgentPassword("first"));
    QString held = "first";
    for (const bool eventsBetween : {false, true}) {
        SCOPED_TRACE(eventsBetween ? "events between" : "no events between");
        const QString typed = eventsBetween ? "third" : "second";
        session->RestartKeyring();
        ASSERT_EQ(platform::ReadAgentPassword(), pelktest::Found(held));
        if (eventsBetween)
            QTest::qWait(100);
        session->RestartKeyring();
        if (eventsBetween)
            QTest::qWait(100);
        EXPECT_TRUE(platform::WriteAgentPassword(typed));
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(typed));
        held = typed;
    }
}

// What the keyring cannot hold as typed is refused before anything is written.
TEST_F(KeyringStates, APasswordTheKeyringCannotHoldIsNotWritten)
{
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    const QString nul = QString("abc") + QChar(u'\0') + "xyz";
    const QString loneSurrogate = QString("abc") + QChar(0xD800) + "xyz";
    for (const QString& password : {nul, loneSurrogate}) {
        EXPECT_FALSE(platform::KeyringHoldsAsTyped(password));
        EXPECT_FALSE(platform::WriteAgentPassword(password));
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
    }
    EXPECT_TRUE(platform::KeyringHoldsAsTyped(QString::fromUtf8(" pà$s\t€ ")));
}

// A keyring kept as plain text gives back a password without its leading
// blanks: the write says it failed, and the entry holds what it held before.
TEST_F(KeyringStates, AWriteThatDoesNotReadBackPutsThePreviousEntryBack)
{
    session->UsePlainTextKeyring();
    EXPECT_FALSE(platform::WriteAgentPassword("  leading blanks"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kNoEntry);

    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    EXPECT_FALSE(platform::WriteAgentPassword("  leading blanks"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
}

}  // namespace
