#pragma once
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <sys/types.h>

#include "TestSupport.h"
#include "platform/CredentialStore.h"

#include <ostream>

// GLib's connection type, declared here so that the Qt code that includes
// this header needs no GLib header (GLib uses Qt's keyword "signals" as a name).
struct _GDBusConnection;

namespace platform {
inline bool operator==(const StoredPassword& a, const StoredPassword& b)
{
    return a.state == b.state && a.text == b.text;
}
inline void PrintTo(const StoredPassword& read, std::ostream* out)
{
    switch (read.state) {
    case StoredPassword::State::Found: *out << "Found(\"" << read.text.toStdString() << "\")"; break;
    case StoredPassword::State::None: *out << "None"; break;
    case StoredPassword::State::Unreadable: *out << "Unreadable"; break;
    }
}
}  // namespace platform

namespace pelktest {

// A private Secret Service for the test process: its own session bus
// (dbus-daemon, no service activation) and gnome-keyring with an unlocked,
// empty default keyring, in a temporary folder. Started once per process on
// first use, before any libsecret call (GLib keeps its session bus per
// process), and stopped when the process ends; the daemons also die with the
// process if it crashes. The user's own keyring is never reached.
//
// The session asks the bus and the keyring everything over one connection of
// its own, kept for the whole process: gnome-keyring aborts when a client
// that has just called it leaves while it is starting up. A keyring process
// that ends or does not answer while it starts is started again, a few times
// at most, and a start that never succeeds says what each try met. The bus
// itself stays up until the process ends, since libsecret's connection is
// tied to it.
class SecretServiceSession {
public:
    // Starts the session on the first call and points DBUS_SESSION_BUS_ADDRESS
    // at it. In a child run marked WithoutSecretService() it starts nothing.
    static SecretServiceSession& Ensure();

    // The marker of a child run that must meet no Secret Service at all.
    static constexpr const char* kNoServiceMarker = "PELKTEST_NO_SECRET_SERVICE";
    static bool WithoutSecretService();

    // A hung service: the keyring process stops answering (SIGSTOP) until Resume.
    void Pause();
    void Resume();

    // Call these from the test's own thread: a keyring process lives only as
    // long as the thread that started it.
    //
    // The keyring process ended (no service on the bus), started again with
    // the same keyring file (which it reads anew), or its default collection
    // locked. Ready() undoes any of these: running, answering and unlocked;
    // it also starts again a keyring process that died on its own.
    void StopKeyring();
    void RestartKeyring();
    void Lock();
    void Ready();

    // What a test left that would hold up others: a paused keyring goes on
    // and the plain text keyring's read-back change goes. It starts nothing
    // and never fails, so a keyring that would not start fails a test once
    // (in Ready()), not again at its end.
    void Release();

    // The keyring process started again on its encrypted keyring file without
    // unlocking it, as after an automatic login: the default collection is
    // locked and lists no items at all.
    void RestartKeyringLocked();

    // A keyring kept as plain text (one whose password is empty) becomes the
    // default collection, checked to be unlocked. GNOME Keyring drops the
    // blanks that lead a secret when it reads such a file back; here it reads
    // it back between each store of WriteAgentPassword and that store's
    // read-back, as when another program touches the file just then: the
    // file gets a new time in between, which the keyring's next call notices.
    // Ready() goes back to the login keyring.
    void UsePlainTextKeyring();

    // The keyring process started again with no keyring at all, as for a
    // user who never had one: no default collection until one is made.
    // Ready() brings back the login keyring (and drops what was made).
    void RestartKeyringWithoutKeyrings();

    // The keyring's own prompts show on this X display: the bus starts the
    // desktop's prompter (gcr-prompter) when the keyring asks for it, as in a
    // desktop session. Ready() takes the prompter away again.
    void UsePrompter(const QString& display, const QString& xauthority);

    // The login keyring's password, as its unlock prompt asks for it.
    static const char* KeyringPassword();

    // An agent entry in another collection ("session", "login" ...), written
    // there directly as another program would.
    void StoreAgentEntryIn(const char* collection, const QString& text);

    bool running() const { return keyringPid_ > 0; }
    QString busAddress() const { return address_; }

    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

private:
    SecretServiceSession();
    void Start();
    void Stop();
    void StartKeyring(bool unlock, const std::string& password);
    bool TryStartKeyring(bool unlock, const std::string& password, std::string& failure);
    bool KeyringDied(std::string* how = nullptr);
    void CheckBus();
    QString KeyringsFolder() const;
    QString ServicesFolder() const;

    QTemporaryDir root_;
    QString address_;
    _GDBusConnection* bus_ = nullptr;  // the session's one connection to its bus
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    bool paused_ = false;
    bool locked_ = false;
    bool plainText_ = false;
    bool withoutKeyrings_ = false;
    bool prompter_ = false;
};

// What the keyring read gives, in the tests' words.
inline platform::StoredPassword Found(const QString& text) { return {platform::StoredPassword::State::Found, text}; }
inline const platform::StoredPassword kNoEntry{platform::StoredPassword::State::None, {}};
inline const platform::StoredPassword kUnreadable{platform::StoredPassword::State::Unreadable, {}};

// AgentFixture with the private Secret Service up and the agent entry removed,
// so every test starts with an empty keyring (none in a marked child run).
class SecretServiceFixture : public AgentFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    SecretServiceSession* session = nullptr;
};

}  // namespace pelktest
