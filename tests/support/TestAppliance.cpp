/*
 * Starts a Python test appliance as a child process on a loopback address, serving a given file as
 * /files/rsync, and stops it when the object is destroyed. The constructor hashes the served file,
 * then calls TryStart with addresses from NextAddress until one start is ready. A start that exits
 * with kExitAddressBusy moves on to the next address, while any other failure records a test
 * failure and throws. requests() and waitForRequest read the appliance's requests.log under the
 * temporary root. PointAgentAt copies the appliance's address and credentials into Module1's
 * settings.
 */
#include "TestAppliance.h"

#include "settings/Module1.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

namespace pelktest {

namespace {

// Used twice per start: once for the process to start and again for its READY line.
constexpr int kReadyTimeoutMs = 15000;
constexpr int kAttempts = 8;
constexpr int kExitAddressBusy = 3;  // appliance.py: a port on that address is taken

const QString kUser = QStringLiteral("pelkagent");
const QString kPassword = QStringLiteral("segreto-di-prova");

// Test executables run side by side (ctest -j), so each appliance takes an
// address from its process id and a per-process counter; after a clash the
// next attempts are drawn at random.
QString NextAddress(int attempt)
{
    static std::atomic<int> counter{0};
    const int n = counter++;
    int slot;
    if (attempt == 0) {
        const int pid = static_cast<int>(::getpid());
        slot = (pid + n * 251) % (250 * 250);
    } else {
        slot = static_cast<int>(QRandomGenerator::global()->bounded(250 * 250));
    }
    // Adding 1 keeps the last octet between 1 and 250, so it is never 0.
    return QStringLiteral("127.77.%1.%2").arg(slot / 250).arg(slot % 250 + 1);
}

QString FileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty result stands for a file that could not be opened or read; the constructor fails on
    // it.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The failure is recorded in GoogleTest before the throw, so it shows even where the exception is
// caught.
[[noreturn]] void Fail(const QString& message)
{
    ADD_FAILURE() << "test appliance: " << message.toStdString();
    throw std::runtime_error("test appliance: " + message.toStdString());
}

}  // namespace

TestAppliance::TestAppliance() : TestAppliance(QStringLiteral("/usr/bin/rsync")) {}

TestAppliance::TestAppliance(const QString& servedRsyncFile)
    : root_(QDir::tempPath() + QStringLiteral("/pelk-appliance-XXXXXX")),
      servedFile_(QFileInfo(servedRsyncFile).absoluteFilePath())
{
    if (!root_.isValid())
        Fail(QStringLiteral("cannot make a temporary folder: ") + root_.errorString());
    servedSha256_ = FileSha256(servedFile_);
    if (servedSha256_.isEmpty())
        Fail(QStringLiteral("cannot read the file to serve as /files/rsync: ") + servedFile_);

    QString error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Ready ends construction, AddressBusy tries a new address and Failed stops at once.
        switch (TryStart(NextAddress(attempt), error)) {
        case Start::Ready:
            return;
        case Start::AddressBusy:
            continue;
        case Start::Failed:
            Fail(error);
        }
    }
    // Reached only when all kAttempts starts exited with the busy status.
    Fail(QStringLiteral("no free loopback address after %1 attempts; last: %2").arg(kAttempts).arg(error));
}

TestAppliance::Start TestAppliance::TryStart(const QString& address, QString& error)
{
    const QString errorFile = root_.filePath(QStringLiteral("appliance.stderr"));
    auto process = std::make_unique<QProcess>();
    process->setProgram(pythonProgram());
    process->setArguments({QStringLiteral(PELK_APPLIANCE_SCRIPT),
                           QStringLiteral("--address"), address,
                           QStringLiteral("--root"), root_.path(),
                           QStringLiteral("--rsync-file"), servedFile_});
    // Standard error goes to a file: a pipe nobody reads could fill and stall
    // the appliance. Standard input stays a pipe: closing it stops the appliance.
    process->setStandardErrorFile(errorFile, QIODevice::Truncate);
    process->start();
    if (!process->waitForStarted(kReadyTimeoutMs)) {
        error = QStringLiteral("cannot start %1: %2").arg(process->program(), process->errorString());
        return Start::Failed;
    }

    const QDeadlineTimer deadline(kReadyTimeoutMs);
    QByteArray output;
    // Output is accumulated because READY may come split across several reads.
    while (!output.contains("READY\n")) {
        if (process->state() == QProcess::NotRunning || deadline.hasExpired())
            break;
        process->waitForReadyRead(100);
        output += process->readAllStandardOutput();
    }
    if (output.contains("READY\n")) {
        address_ = address;
        process_ = std::move(process);
        return Start::Ready;
    }

    // A process still running here means the deadline passed; otherwise it exited on its own.
    const bool timedOut = process->state() != QProcess::NotRunning;
    if (timedOut) {
        process->closeWriteChannel();
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // Read only once the process has ended, so its standard error file is complete.
    const QString message = QString::fromLocal8Bit(ReadBytes(errorFile)).trimmed();
    if (timedOut) {
        error = QStringLiteral("not ready on %1 within %2 s. %3").arg(address).arg(kReadyTimeoutMs / 1000).arg(message);
        return Start::Failed;
    }
    error = QStringLiteral("exited with status %1 on %2: %3").arg(process->exitCode()).arg(address, message);
    // Only a normal exit with status 3 counts as busy; a process killed by a signal counts as a
    // failure.
    const bool busy = process->exitStatus() == QProcess::NormalExit && process->exitCode() == kExitAddressBusy;
    return busy ? Start::AddressBusy : Start::Failed;
}

TestAppliance::~TestAppliance()
{
    if (!process_)
        return;
    // End of file on its standard input is the appliance's cue to stop and
    // take its rsync daemon with it; signals are the fallback.
    process_->closeWriteChannel();
    // Waits 10 s for the appliance to stop on its own, then sends terminate, and kills it after
    // another 5 s.
    if (!process_->waitForFinished(10000)) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
}

QString TestAppliance::pythonProgram()
{
    const QString debian = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(debian).isExecutable())
        return debian;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // If neither is found, the fixed path is returned, so the start fails with its error.
    return found.isEmpty() ? debian : found;
}

QString TestAppliance::address() const { return address_; }
QString TestAppliance::user() const { return kUser; }
QString TestAppliance::password() const { return kPassword; }
QString TestAppliance::moduleDir() const { return root_.filePath(QStringLiteral("agent")); }
QString TestAppliance::downloadBase() const { return QStringLiteral("http://") + address_; }
QString TestAppliance::servedRsyncSha256() const { return servedSha256_; }

QStringList TestAppliance::requests() const
{
    QFile log(root_.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Whole lines only: the appliance may be writing the last one.
    QByteArray text = log.readAll();
    // lastIndexOf gives -1 when there is no newline, which truncates to 0. Example: "GET /a\nGE"
    // keeps only "GET /a\n".
    text.truncate(text.lastIndexOf('\n') + 1);
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

bool TestAppliance::waitForRequest(const QString& prefix, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The whole log is read again on each pass, so a line written since the last pass is seen.
        for (const QString& line : requests()) {
            if (line.startsWith(prefix))
                return true;
        }
        if (deadline.hasExpired())
            return false;
        // qWait keeps processing events during the 20 ms pause between polls.
        QTest::qWait(20);
    }
}

void PointAgentAt(const TestAppliance& appliance)
{
    // Writes the global settings, so the agent code under test uses this appliance.
    Module1::IndirizzoIP = appliance.address();
    Module1::Username = appliance.user();
    Module1::Password = appliance.password();
}

}  // namespace pelktest
