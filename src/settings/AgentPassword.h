#pragma once
#include <QString>

// Where the shared `Module1::Password` came from, and the keyring reads and
// writes that keep it true: start-up's read, a read again while the keyring
// could not be read, and the parameters window's save.
namespace Module1 {

// Start-up: the keyring's password, or the one parametri.db holds (empty
// when none) when the keyring holds none or cannot be read. Sets Password.
void LoadAgentPassword(const QString& filePassword);

// As before start-up's read: Password is the password as it was set.
void ResetPasswordSource();

// True while the keyring could not be read since start-up: Password then
// stands in for a password the keyring would not give.
bool PasswordUnknown();

// RefreshUnknownPassword (declared with the shared values) reads it again.

// The outcome of a save's password step.
enum class PasswordSave {
    Kept,    // nothing written: the keyring keeps what it holds
    Stored,  // the keyring holds Password
    Failed,  // the keyring does not hold Password; Password holds for this run
};

// "Salva"'s password step. `typed` tells whether the user edited the field;
// an untouched field never goes over an entry that could not be read, and a
// password from parametri.db moves into the keyring only while the keyring
// holds no agent entry.
PasswordSave SavePassword(const QString& field, bool typed);

}  // namespace Module1
