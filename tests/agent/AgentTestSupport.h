#pragma once
#include <QString>

#include "SecretServiceSession.h"

namespace agenttest {

// The agent fixture plus what start-up needs: a parametri.db with an agent
// user on file (so the main window hides itself, as on every start but the
// first) and no decision about the status area left over from a test.
class StartupFixture : public pelktest::SecretServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteParameters(const QString& user);
};

}  // namespace agenttest
