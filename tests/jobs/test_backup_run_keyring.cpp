// A backup run with the password of a keyring that did not answer at start-up.
#include <gtest/gtest.h>

#include <QDir>

#include "SecretServiceSession.h"
#include "TestAppliance.h"
#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
#include "platform/CredentialStore.h"
#include "platform/Shell.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

namespace {

using BackupRunKeyring = pelktest::SecretServiceFixture;

// The keyring hangs while the agent starts and answers later: the next run
// reads it again and uses its password, with no restart.
TEST_F(BackupRunKeyring, APasswordTheKeyringGivesAfterStartUpIsUsedByTheNextRun)
{
    pelktest::TestAppliance appliance;
    PrepareDataFolder();
    pelktest::WriteBytes(dataDir() + "/parametri.db",
                         ("[MAIN]\nip=" + appliance.address() + "\nusername=" + appliance.user() + "\n").toUtf8());
    ASSERT_TRUE(platform::WriteAgentPassword(appliance.password()));
    const QString source = root.path() + "/src";
    ASSERT_TRUE(QDir().mkpath(source));
    pelktest::WriteBytes(source + "/note.txt", "note");
    pelktest::WriteBytes(dataDir() + "/conf/Docs.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");
    pelktest::WriteBytes(dataDir() + "/conf/Docs.files", (source + "/\r").toLocal8Bit());

    session->Pause();
    FrmMain();  // start-up: its Open reads the parameters and the keyring
    FrmPref()->hide();
    session->Resume();
    ASSERT_EQ(Module1::Password, QString()) << "the keyring answered at start-up";
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith("Impossibile leggere la password")) << messages.at(0).toStdString();

    Module1::DojoB("Docs.conf");

    const QString log = FrmMain()->TxtLog()->Text();
    EXPECT_FALSE(log.contains("auth failed")) << log.toStdString();
    EXPECT_FALSE(log.contains("Errore")) << log.toStdString();
    const QString host = platform::Shell().Execute("hostname | awk '{print $1}' | awk -F. '{print $1}'").output.trimmed();
    EXPECT_EQ(pelktest::ReadBytes(appliance.moduleDir() + "/" + host + source + "/note.txt"), "note");
    EXPECT_EQ(Module1::Password, appliance.password());
}

}  // namespace
