#pragma once
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

#include "TestSupport.h"

namespace pelktest {

// A private Secret Service for the test process: its own session bus
// (dbus-daemon, no service activation) and gnome-keyring with an unlocked,
// empty default keyring, in a temporary folder. Started once per process on
// first use, before any libsecret call (GLib keeps its session bus per
// process), and stopped when the process ends; the daemons also die with the
// process if it crashes. The user's own keyring is never reached.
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

    bool running() const { return keyringPid_ > 0; }
    QString busAddress() const { return address_; }

    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

private:
    SecretServiceSession();
    void Start();
    void Stop();

    QTemporaryDir root_;
    QString address_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    bool paused_ = false;
};

// AgentFixture with the private Secret Service up and the agent entry removed,
// so every test starts with an empty keyring (none in a marked child run).
class SecretServiceFixture : public AgentFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    SecretServiceSession* session = nullptr;
};

}  // namespace pelktest
