/*
 * Sets and undoes start-up state around each agent test: SetUp runs the base fixture first, then
 * resets static globals that tests may change; TearDown clears the test overrides before the base
 * fixture tears down.
 */
#include "AgentTestSupport.h"

#include "agent/PelkAgent.h"
#include "agent/Pref.h"
#include "platform/StatusItem.h"
#include "settings/Module1.h"

namespace agenttest {

void StartupFixture::SetUp()
{
    pelktest::SecretServiceFixture::SetUp();
    Module1::Versione.clear();
    Pref::myBehindRouter = false;
    Pref::mySmallFont = false;
    Pref::myDisplayLen = 0;
    Pref::myDisplayText = false;
    platform::StatusItem::SetAvailableForTest(std::nullopt);
    // A status area that is not there stays away here: no wait for one.
    PelkAgent::SetStatusAreaWaitForTest(0);
}

void StartupFixture::TearDown()
{
    platform::StatusItem::SetAvailableForTest(std::nullopt);
    PelkAgent::SetStatusAreaWaitForTest(std::nullopt);
    pelktest::SecretServiceFixture::TearDown();
}

void StartupFixture::WriteParameters(const QString& user)
{
    // A leading newline, then a [MAIN] section with a loopback ip and the given username.
    pelktest::WriteBytes(dataDir() + QStringLiteral("/parametri.db"),
                         QStringLiteral("\n[MAIN]\nip=127.0.0.1\nusername=%1\n").arg(user).toUtf8());
}

}  // namespace agenttest
