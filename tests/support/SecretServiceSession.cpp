// GLib first, and Qt without its keywords here (see tests/CMakeLists.txt): GLib uses "signals" as a name.
#include <libsecret/secret.h>

#include "SecretServiceSession.h"

#include "platform/CredentialStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelktest {
namespace {

// The password of the test keyring: any non-empty text keeps the file encrypted.
constexpr const char* kKeyringPassword = "pelktest-keyring";

void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// fork + exec with the child's stdin and stdout on the given descriptors (-1:
// /dev/null) and extra environment; the child gets SIGTERM when we die.
// Everything the child needs is prepared before the fork: other threads may
// hold locks that the child would never see released.
pid_t Spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd,
            const std::vector<std::pair<std::string, std::string>>& env)
{
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : env)
            replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced)
            envStrings.push_back(text);
    }
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envStrings)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid > 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(stdinFd >= 0 ? stdinFd : null, STDIN_FILENO);
    dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

void Terminate(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// One call on the session's bus, answered within 5 s: what dbus-send printed,
// or nothing when the call failed or took too long.
std::optional<QByteArray> Call(const QString& address, const QString& destination, const QString& path,
                               const QString& method, const QStringList& arguments)
{
    QProcess call;
    call.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--bus=") + address,
                                                        QStringLiteral("--print-reply"),
                                                        QStringLiteral("--dest=") + destination, path, method} +
                                                arguments);
    if (!call.waitForFinished(5000)) {
        call.kill();
        call.waitForFinished();
        return std::nullopt;
    }
    if (call.exitStatus() != QProcess::NormalExit || call.exitCode() != 0)
        return std::nullopt;
    return call.readAllStandardOutput();
}

// The service's own verb on one collection of the test keyring.
bool CallOnCollection(const QString& address, const QString& method, const QString& collection,
                      const QByteArray& expected = QByteArray())
{
    const std::optional<QByteArray> reply =
        Call(address, QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
             QStringLiteral("org.freedesktop.Secret.Service.") + method,
             {QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/") + collection});
    return reply && reply->contains(expected);
}

bool NameHasOwner(const QString& address, const QString& name)
{
    const std::optional<QByteArray> reply =
        Call(address, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.NameHasOwner"), {QStringLiteral("string:") + name});
    return reply && reply->contains("boolean true");
}

// True once the service answers and its login collection is there and
// locked or unlocked as asked.
bool LoginKeyringIs(const QString& address, bool locked)
{
    const std::optional<QByteArray> reply =
        Call(address, QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/collection/login"),
             QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             {QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")});
    return reply && reply->contains(locked ? "boolean true" : "boolean false");
}

}  // namespace

SecretServiceSession& SecretServiceSession::Ensure()
{
    static SecretServiceSession session;
    return session;
}

void SecretServiceFixture::SetUp()
{
    AgentFixture::SetUp();
    if (SecretServiceSession::WithoutSecretService())
        return;
    session = &SecretServiceSession::Ensure();
    session->Ready();
    ASSERT_TRUE(platform::ClearAgentPassword()) << "the private keyring does not answer";
}

void SecretServiceFixture::TearDown()
{
    if (session)
        session->Ready();
    AgentFixture::TearDown();
}

bool SecretServiceSession::WithoutSecretService()
{
    return qEnvironmentVariableIsSet(kNoServiceMarker);
}

SecretServiceSession::SecretServiceSession()
{
    if (!WithoutSecretService())
        Start();
}

SecretServiceSession::~SecretServiceSession()
{
    StopTouching();
    Stop();
}

void SecretServiceSession::Start()
{
    if (!root_.isValid())
        throw std::runtime_error("no temporary folder for the Secret Service");
    const QString run = root_.path() + QStringLiteral("/run");
    const QString keyrings = root_.path() + QStringLiteral("/data/keyrings");
    QDir().mkpath(run);
    QDir().mkpath(keyrings);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A bus of our own without service activation, so nothing is started behind our back.
    const QString config = root_.path() + QStringLiteral("/bus.conf");
    WriteText(config, QByteArray(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=") + QFile::encodeName(run) + QByteArray("</listen>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n"));

    // No keyring file of ours: gnome-keyring makes the login keyring itself,
    // encrypted with the unlock password below, and makes it the default.
    // A keyring left without a password is kept as plain text, and reading
    // that file back trims the blanks that lead a secret: a password stored
    // as typed would then come back changed whenever the daemon reloads it.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    busPid_ = Spawn({"dbus-daemon", "--config-file=" + config.toStdString(), "--nofork", "--nopidfile",
                     "--print-address=1"},
                    -1, out[1], {});
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    close(out[0]);
    if (address.empty()) {
        Stop();
        throw std::runtime_error("dbus-daemon gave no address");
    }
    address_ = QString::fromStdString(address);

    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    StartKeyring(true, kKeyringPassword);
}

void SecretServiceSession::StartKeyring(bool unlock, const std::string& password)
{
    const QString run = root_.path() + QStringLiteral("/run");
    const std::string home = root_.path().toStdString();
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets"};
    if (unlock)
        argv.push_back("--unlock");
    keyringPid_ = Spawn(argv, in[0], -1,
                        {{"DBUS_SESSION_BUS_ADDRESS", address_.toStdString()},
                         {"HOME", home},
                         {"XDG_DATA_HOME", home + "/data"},
                         {"XDG_CONFIG_HOME", home + "/config"},
                         {"XDG_RUNTIME_DIR", run.toStdString()}});
    close(in[0]);
    const bool written = write(in[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(in[1]);
    if (!written) {
        Stop();
        throw std::runtime_error("cannot hand gnome-keyring its password");
    }

    QElapsedTimer waited;
    waited.start();
    while (!LoginKeyringIs(address_, !unlock)) {
        if (waited.elapsed() > 10000) {
            Stop();
            throw std::runtime_error("gnome-keyring did not come up on the private bus");
        }
        QThread::msleep(50);
    }
    locked_ = !unlock;
}

void SecretServiceSession::StopKeyring()
{
    Terminate(keyringPid_);
    paused_ = false;
    locked_ = false;
    QElapsedTimer waited;
    waited.start();
    while (NameHasOwner(address_, QStringLiteral("org.freedesktop.secrets")) && waited.elapsed() < 10000)
        QThread::msleep(20);
}

void SecretServiceSession::RestartKeyring()
{
    StopKeyring();
    StartKeyring(true, kKeyringPassword);
}

void SecretServiceSession::RestartKeyringLocked()
{
    StopKeyring();
    StartKeyring(false, {});
}

void SecretServiceSession::UsePlainTextKeyring()
{
    StopKeyring();
    // A keyring whose password is empty, as GNOME Keyring writes it: plain
    // text, and the one the default alias names.
    const QString file = KeyringsFolder() + QStringLiteral("/plain.keyring");
    WriteText(file, "[keyring]\ndisplay-name=Plain\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n");
    WriteText(KeyringsFolder() + QStringLiteral("/default"), "plain");
    plainText_ = true;
    StartKeyring(true, kKeyringPassword);
    // Loaded from disk it is locked; its empty password unlocks it without a prompt.
    if (!CallOnCollection(address_, QStringLiteral("Unlock"), QStringLiteral("plain"), "object path \"/\""))
        throw std::runtime_error("the plain text keyring would not unlock");

    // The daemon reads its file back when the file's time changes: a new time
    // every millisecond makes it read the file back at each call.
    stopTouching_ = false;
    toucher_ = std::thread([this, path = QFile::encodeName(file).toStdString()] {
        for (time_t second = 2000000000; !stopTouching_; ++second) {
            const struct timespec times[2] = {{second, 0}, {second, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
            usleep(1000);
        }
    });
}

void SecretServiceSession::StopTouching()
{
    stopTouching_ = true;
    if (toucher_.joinable())
        toucher_.join();
}

void SecretServiceSession::StoreAgentEntryIn(const char* collection, const QString& text)
{
    // The agent's own identity, as a store written by another program or an
    // older agent would hold it.
    static const SecretSchema schema = {
        "org.pelkagent.AgentPassword",
        SECRET_SCHEMA_NONE,
        {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    const QByteArray utf8 = text.toUtf8();
    if (!secret_password_store_sync(&schema, collection, "PelkAgent", utf8.constData(), nullptr, &error, "entry",
                                    "agent", nullptr)) {
        const std::string why = error ? error->message : "no reason given";
        g_clear_error(&error);
        throw std::runtime_error("cannot store an agent entry in " + std::string(collection) + ": " + why);
    }
}

QString SecretServiceSession::KeyringsFolder() const
{
    return root_.path() + QStringLiteral("/data/keyrings");
}

void SecretServiceSession::Lock()
{
    if (!CallOnCollection(address_, QStringLiteral("Lock"), QStringLiteral("login")))
        throw std::runtime_error("the test keyring would not lock");
    locked_ = true;
}

void SecretServiceSession::Ready()
{
    Resume();
    if (plainText_) {
        StopTouching();
        StopKeyring();
        QFile::remove(KeyringsFolder() + QStringLiteral("/plain.keyring"));
        WriteText(KeyringsFolder() + QStringLiteral("/default"), "login");
        plainText_ = false;
    }
    if (keyringPid_ <= 0 || locked_)
        RestartKeyring();
}


void SecretServiceSession::Stop()
{
    Terminate(keyringPid_);
    Terminate(busPid_);
    paused_ = false;
}

void SecretServiceSession::Pause()
{
    if (keyringPid_ > 0 && !paused_) {
        kill(keyringPid_, SIGSTOP);
        paused_ = true;
    }
}

void SecretServiceSession::Resume()
{
    if (keyringPid_ > 0 && paused_) {
        kill(keyringPid_, SIGCONT);
        paused_ = false;
    }
}

}  // namespace pelktest
