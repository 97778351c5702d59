#pragma once
#include <QString>
#include <optional>

// The agent password in the user's Secret Service (libsecret): one entry for
// the agent under a fixed identity, whatever the user name. Every call is
// bounded, so a missing, locked or hung service never holds up the caller
// for more than a few seconds.
namespace platform {

// The stored password, or nothing when the store holds none or does not answer.
std::optional<QString> ReadAgentPassword();

// Stores the password in the default collection, replacing the entry there.
// False when the store refused it or did not answer in time.
bool WriteAgentPassword(const QString& password);

// Removes the entry. False when the store did not answer in time or failed.
bool ClearAgentPassword();

}  // namespace platform
