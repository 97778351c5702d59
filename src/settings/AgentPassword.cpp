#include "settings/AgentPassword.h"

#include "platform/CredentialStore.h"
#include "platform/Windows.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

namespace Module1 {
namespace {

enum class Source {
    Keyring,  // the keyring gave Password or took it
    File,     // the keyring answered with no entry: Password is parametri.db's
    Unknown,  // the keyring could not be read: Password is parametri.db's, or empty
    Typed,    // typed in Setup, and the keyring would not take it
};

Source source = Source::Keyring;
QString filePassword;

using State = platform::StoredPassword::State;

// The parameters window's field follows Password unless the user is typing in it.
void ShowInField()
{
    if (auto* pref = platform::OpenInstance<class FrmPref>(); pref && !pref->TxtPassword()->isModified())
        pref->TxtPassword()->setText(Password);
}

}  // namespace

void LoadAgentPassword(const QString& fromFile)
{
    filePassword = fromFile;
    const platform::StoredPassword stored = platform::ReadAgentPassword();
    switch (stored.state) {
    case State::Found:
        source = Source::Keyring;
        Password = stored.text;
        break;
    case State::None:
        source = Source::File;
        Password = fromFile;
        break;
    case State::Unreadable:
        source = Source::Unknown;
        Password = fromFile;
        break;
    }
}

void ResetPasswordSource()
{
    source = Source::Keyring;
    filePassword.clear();
}

bool PasswordUnknown() { return source == Source::Unknown; }

void RefreshUnknownPassword()
{
    if (source != Source::Unknown)
        return;
    const platform::StoredPassword stored = platform::ReadAgentPassword();
    if (stored.state == State::Unreadable)
        return;
    if (stored.state == State::Found) {
        source = Source::Keyring;
        Password = stored.text;
    } else {
        source = Source::File;
        Password = filePassword;
    }
    ShowInField();
}

PasswordSave SavePassword(const QString& field, bool typed)
{
    if (!typed && source == Source::Unknown)
        return PasswordSave::Kept;
    if (!typed && source == Source::File) {
        // The file's password goes into the keyring only while the keyring
        // holds no entry of its own; an entry that came meanwhile wins.
        const platform::StoredPassword stored = platform::ReadAgentPassword();
        if (stored.state == State::Unreadable)
            return PasswordSave::Kept;
        if (stored.state == State::Found) {
            source = Source::Keyring;
            Password = stored.text;
            ShowInField();
            return PasswordSave::Stored;
        }
    }
    Password = field;
    if (platform::WriteAgentPassword(Password)) {
        source = Source::Keyring;
        return PasswordSave::Stored;
    }
    source = Source::Typed;
    return PasswordSave::Failed;
}

}  // namespace Module1
