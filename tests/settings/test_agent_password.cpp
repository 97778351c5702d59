// The agent password from start-up to "Salva" with the keyring in the states
// users meet: locked from the start, hung and back, filled meanwhile, kept as
// plain text. Real keyring, real windows offscreen.
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"
#include "platform/MessageBox.h"
#include "platform/Windows.h"
#include "settings/FrmPref.h"
#include "settings/LeggiINI.h"
#include "settings/Module1.h"

using pelktest::ReadBytes;
using pelktest::WriteBytes;

namespace {

const QString kKeyringUnreadable = QString::fromUtf8(
    "Impossibile leggere la password dell'agent dal portachiavi.\r"
    "I backup useranno una password vuota finché non sarà di nuovo leggibile\r"
    "o non verrà reinserita in Setup.");
const QString kKeyringRefused = QString::fromUtf8(
    "Impossibile salvare la password nel portachiavi: resterà valida fino alla chiusura di PelkAgent.");
const QString kPasswordNotStorable =
    QString::fromUtf8("Il campo \"Password Agent\" contiene un carattere che il portachiavi non può conservare.");

class AgentPassword : public pelktest::SecretServiceFixture {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        // The main window lives a layer above; a plain window stands in for it.
        mainWindow = new QWidget;
        platform::WindowRegistry::Register("FrmMain", mainWindow);
    }

    QString file() const { return dataDir() + "/parametri.db"; }

    // "Salva" with only the address changed, the password field as start-up left it.
    void SaveNewAddress()
    {
        PrepareDataFolder();
        class FrmPref* pref = FrmPref();
        pref->TxtIP()->setText("10.0.0.2");
        pref->CmdSave_Action();
    }

    QWidget* mainWindow = nullptr;
};

struct LockedStart {
    const char* name;
    QByteArray filePasswordLine;
    QStringList messages;  // at start-up
    QString password;      // used until the keyring answers
    QByteArray fileAfterSave;
};

class AgentPasswordLockedStart : public AgentPassword, public ::testing::WithParamInterface<LockedStart> {};

// A keyring that starts locked: the password is unknown, said as for any
// keyring that cannot be read, and a save that leaves the password field
// alone keeps the keyring's password, once the keyring is unlocked too. A
// password left in parametri.db stands in for it, without a word, and stays
// in the file.
TEST_P(AgentPasswordLockedStart, IsToldAndNeverOverwritten)
{
    const LockedStart& c = GetParam();
    WriteBytes(file(), "[MAIN]\nip=10.0.0.1\n" + c.filePasswordLine + "username=agent\n");
    ASSERT_TRUE(platform::WriteAgentPassword("stored"));
    session->RestartKeyringLocked();

    LeggiINI();
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(Module1::Password, c.password);
    EXPECT_FALSE(mainWindow->isVisible());

    session->Ready();
    messages.clear();
    SaveNewAddress();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("stored")));
    EXPECT_EQ(ReadBytes(file()), c.fileAfterSave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentPasswordLockedStart,
    ::testing::Values(
        LockedStart{"NoPasswordInTheFile", "", {kKeyringUnreadable}, "", "\n[MAIN]\nip=10.0.0.2\nusername=agent\n"},
        LockedStart{"APasswordLeftInTheFile", "password=legacy\n", {}, "legacy",
                    "\n[MAIN]\nip=10.0.0.2\npassword=legacy\nusername=agent\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A password left in parametri.db moves into a keyring that holds no agent
// entry; an entry that came since start-up is kept, and used from then on.
TEST_F(AgentPassword, TheFilesPasswordMovesOnlyIntoAKeyringWithoutAnEntry)
{
    for (const QString meanwhile : {QString(), QString("meanwhile")}) {
        SCOPED_TRACE(meanwhile.toStdString());
        ASSERT_TRUE(platform::ClearAgentPassword());
        WriteBytes(file(), "[MAIN]\nip=10.0.0.1\npassword=legacy\nusername=agent\n");
        LeggiINI();
        ASSERT_EQ(Module1::Password, QString("legacy"));
        if (!meanwhile.isEmpty())
            ASSERT_TRUE(platform::WriteAgentPassword(meanwhile));

        SaveNewAddress();

        const QString expected = meanwhile.isEmpty() ? QString("legacy") : meanwhile;
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(expected));
        EXPECT_EQ(Module1::Password, expected);
        EXPECT_EQ(FrmPref()->TxtPassword()->text(), expected);
        EXPECT_EQ(ReadBytes(file()), QByteArray("\n[MAIN]\nip=10.0.0.2\nusername=agent\n"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }
}

// A keyring restarted since start-up's read: "Salva" stores the typed
// password, says nothing, and the password an earlier version left in
// parametri.db goes; again after a further restart.
TEST_F(AgentPassword, SalvaAfterTheKeyringRestartedStoresTheTypedPassword)
{
    WriteBytes(file(), "[MAIN]\nip=10.0.0.1\npassword=legacy\nusername=agent\n");
    ASSERT_TRUE(platform::WriteAgentPassword("stored"));
    session->RestartKeyring();  // start-up's read then opens the connection in use
    LeggiINI();
    ASSERT_EQ(Module1::Password, QString("stored"));
    PrepareDataFolder();

    for (const char* typed : {"typed", "typed again"}) {
        SCOPED_TRACE(typed);
        session->RestartKeyring();
        QTest::qWait(100);
        class FrmPref* pref = FrmPref();
        pref->show();
        pref->TxtPassword()->clear();
        QTest::keyClicks(pref->TxtPassword(), typed);
        QTest::mouseClick(pref->CmdSave(), Qt::LeftButton);

        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString(typed)));
        EXPECT_EQ(Module1::Password, QString(typed));
        EXPECT_EQ(ReadBytes(file()), QByteArray("\n[MAIN]\nip=10.0.0.1\nusername=agent\n"));
        messages.clear();
    }
}

// A keyring that did not answer at start-up is asked again: once it answers,
// its password is the one used and shown, and the start-up message was true.
TEST_F(AgentPassword, AnUnknownPasswordIsReadAgainOnceTheKeyringAnswers)
{
    WriteBytes(file(), "[MAIN]\nip=10.0.0.1\nusername=agent\n");
    ASSERT_TRUE(platform::WriteAgentPassword("stored"));
    session->Pause();
    LeggiINI();
    ASSERT_EQ(messages, QStringList{kKeyringUnreadable});
    ASSERT_EQ(Module1::Password, QString());

    // Still hung: nothing changes.
    Module1::RefreshUnknownPassword();
    EXPECT_EQ(Module1::Password, QString());

    session->Resume();
    Module1::RefreshUnknownPassword();
    EXPECT_EQ(Module1::Password, QString("stored"));
    EXPECT_EQ(FrmPref()->TxtPassword()->text(), QString("stored"));

    // Known now: a later keyring change is not taken behind the user's back.
    ASSERT_TRUE(platform::WriteAgentPassword("changed elsewhere"));
    Module1::RefreshUnknownPassword();
    EXPECT_EQ(Module1::Password, QString("stored"));
}

// A password typed while the keyring could not be read is the one that holds,
// whatever the keyring says later.
TEST_F(AgentPassword, APasswordTypedWhileUnknownIsNotReplacedByALaterRead)
{
    WriteBytes(file(), "[MAIN]\nip=10.0.0.1\nusername=agent\n");
    ASSERT_TRUE(platform::WriteAgentPassword("stored"));
    session->RestartKeyringLocked();
    LeggiINI();
    messages.clear();

    PrepareDataFolder();
    class FrmPref* pref = FrmPref();
    QTest::keyClicks(pref->TxtPassword(), "typed");
    pref->CmdSave_Action();
    EXPECT_EQ(messages, QStringList{kKeyringRefused});

    session->Ready();
    Module1::RefreshUnknownPassword();
    EXPECT_EQ(Module1::Password, QString("typed"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("stored")));
}

// A password the keyring cannot hold as typed is refused like the other
// fields' values: nothing written, the window open for the correction.
TEST_F(AgentPassword, SalvaRefusesAPasswordTheKeyringCannotHold)
{
    const QByteArray before = "\n[MAIN]\nip=10.0.0.1\npassword=legacy\nusername=agent\n";
    WriteBytes(file(), before);
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    Module1::Password = "kept";

    class FrmPref* pref = FrmPref();
    pref->show();
    pref->TxtIP()->setText("10.0.0.2");
    pref->TxtPassword()->setText(QString("abc") + QChar(u'\0') + "xyz");
    pref->TxtPassword()->setModified(true);
    pref->CmdSave_Action();

    EXPECT_EQ(messages, QStringList{kPasswordNotStorable});
    EXPECT_TRUE(pref->isVisible());
    EXPECT_EQ(ReadBytes(file()), before);
    EXPECT_FALSE(QFileInfo::exists(dataDir() + "/conf"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
    EXPECT_EQ(Module1::Password, QString("kept"));
}

// A keyring that keeps something other than it was given (plain text, which
// loses a password's leading blanks when read back): "Salva" says the save
// failed, and the keyring keeps its previous password.
TEST_F(AgentPassword, SalvaSaysSoWhenTheKeyringKeepsSomethingElse)
{
    session->UsePlainTextKeyring();
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    WriteBytes(file(), "[MAIN]\nip=10.0.0.1\nusername=agent\n");
    PrepareDataFolder();

    class FrmPref* pref = FrmPref();
    pref->show();
    pref->TxtIP()->setText("10.0.0.1");
    pref->TxtPassword()->clear();
    QTest::keyClicks(pref->TxtPassword(), "  new");
    QTest::mouseClick(pref->CmdSave(), Qt::LeftButton);

    EXPECT_EQ(messages, QStringList{kKeyringRefused});
    EXPECT_EQ(Module1::Password, QString("  new"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
}

}  // namespace
