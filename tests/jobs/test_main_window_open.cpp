/*
 * Creates FrmMain with and without a parametri.db file in the data directory and checks what
 * opening it does. With the file, it reads the address, sets its title from Module1::Versione,
 * stays hidden, fills the job list and table and starts Timer1. Without it, it shows one message
 * and the preferences window, stays visible and still starts the timer.
 */
#include <gtest/gtest.h>

#include "SecretServiceSession.h"
#include "jobs/FrmMain.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

namespace {

class MainWindowOpen : public pelktest::SecretServiceFixture {
protected:
    void TearDown() override
    {
        // Versione is a shared global, so clearing it keeps "1.10" out of later tests.
        Module1::Versione.clear();
        SecretServiceFixture::TearDown();
    }
};

TEST_F(MainWindowOpen, WithParametersOnFileItHidesItselfAndStillSchedules)
{
    Module1::Versione = "1.10";
    // The parameters sit in a [MAIN] section as ip and username.
    pelktest::WriteBytes(dataDir() + "/parametri.db", "\n[MAIN]\nip=127.0.0.9\nusername=agente\n");
    pelktest::WriteBytes(dataDir() + "/conf/Nightly.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");

    class FrmMain* main = FrmMain();

    EXPECT_EQ(main->windowTitle(), "PelkAgent Ver 1.10");
    // BinPath is the data directory with a trailing slash.
    EXPECT_EQ(Module1::BinPath, dataDir() + "/");
    EXPECT_EQ(Module1::IndirizzoIP, "127.0.0.9");
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(FrmPref()->isVisible());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(main->ListBox1()->count(), 1);
    // The job list is built at open even while the window is hidden: Nightly's Monday 21:05 fills
    // cell (2, 2105).
    EXPECT_EQ(Module1::ArConfigs.Cell(2, 2105), "Nightly.conf");
    EXPECT_TRUE(main->Timer1()->isActive());
    EXPECT_EQ(FrmMain(), main);  // one window, whatever uses it next
}

TEST_F(MainWindowOpen, OnFirstStartItAsksForTheParametersAndStaysVisible)
{
    class FrmMain* main = FrmMain();

    // On first start, with no parametri.db, exactly one message is shown and the address falls
    // back to 192.168.1.1.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("Valori richiesti\r"));
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(FrmPref()->isVisible());
    EXPECT_EQ(Module1::IndirizzoIP, "192.168.1.1");
    EXPECT_EQ(main->ListBox1()->count(), 0);
    EXPECT_TRUE(main->Timer1()->isActive());
}

}  // namespace
