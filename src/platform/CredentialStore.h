#pragma once
#include <QString>

#include <functional>

// The agent password in the user's Secret Service (libsecret): one entry for
// the agent under a fixed identity, whatever the user name. Every call the
// service must answer is bounded, so a missing or hung service never holds up
// the caller for more than a few seconds; only the user's answer to the
// keyring's own prompt is waited for as long as it takes.
namespace platform {

struct StoredPassword {
    enum class State {
        Found,       // the store holds the entry: `text` is the password
        None,        // the store answered and holds no agent entry
        Unreadable,  // no answer in time, no service, or the entry is locked
    };
    State state = State::Unreadable;
    QString text;
};

// Whether the store can hold this text exactly as it is (no NUL, nothing
// without a UTF-8 form).
bool KeyringHoldsAsTyped(const QString& password);

// Reads the default collection's entry without asking the user to unlock
// anything. Entries in other collections are neither read nor touched.
StoredPassword ReadAgentPassword();

// Stores the password in the default collection, replacing the entry there,
// and reads it back: true only once the store gives back exactly this text.
// A store that gives back anything else is written again a few times, and
// then the entry's previous content is put back. Nothing is written when the
// password cannot be held as typed or the entry cannot be read first.
// A default collection that is not there yet or is locked is first made or
// unlocked through the keyring's own prompt; its answer is waited for while
// events are served as in a backup run's wait (see AnswerWait), and a prompt
// the user cancels leaves nothing written.
bool WriteAgentPassword(const QString& password);

// Removes the agent entries of every collection. False when the store did
// not answer in time or failed.
bool ClearAgentPassword();

// Tests only: a function that WriteAgentPassword calls after each store and
// before that store's read-back, so a test can change what the keyring holds
// in between, as another program could. The agent sets none; an empty
// function removes it.
void SetBeforeReadBackForTest(std::function<void()> hook);

}  // namespace platform
