#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace pelktest {

// A running test appliance (tests/appliance/appliance.py): a real rsync
// daemon with module "agent" on port 873 and the HTTP notice, download and
// licence server on port 80, on a loopback address of its own so that test
// executables running side by side do not meet.
class TestAppliance {
public:
    // Starts the appliance and waits for it to be ready; on failure adds a
    // test failure and throws std::runtime_error.
    TestAppliance();
    // Same, serving `servedRsyncFile` as /files/rsync.
    explicit TestAppliance(const QString& servedRsyncFile);
    ~TestAppliance();

    TestAppliance(const TestAppliance&) = delete;
    TestAppliance& operator=(const TestAppliance&) = delete;

    QString address() const;       // e.g. "127.77.3.41"
    QString user() const;          // "pelkagent"
    QString password() const;      // "segreto-di-prova"
    QString moduleDir() const;     // local folder of module "agent"
    QString downloadBase() const;  // "http://" + address
    QStringList requests() const;  // HTTP request lines recorded so far

    // Waits (processing Qt events) until a recorded request line starts with
    // `prefix`; true when found.
    bool waitForRequest(const QString& prefix, int timeoutMs = 10000) const;

    // Lower-case hex SHA-256 of the file served as /files/rsync.
    QString servedRsyncSha256() const;

    // The Python that runs appliance.py: Debian's own when present (a PATH
    // shim such as pyenv's costs a second a start), else python3 on PATH.
    static QString pythonProgram();

private:
    enum class Start { Ready, AddressBusy, Failed };
    Start TryStart(const QString& address, QString& error);

    QTemporaryDir root_;
    QString servedFile_;
    QString servedSha256_;
    QString address_;
    std::unique_ptr<QProcess> process_;
};

// Gives the agent this appliance's address, user and password, as the
// parameters window would.
void PointAgentAt(const TestAppliance& appliance);

}  // namespace pelktest
