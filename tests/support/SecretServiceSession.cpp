// GLib first, and Qt without its keywords here (see tests/CMakeLists.txt): GLib uses "signals" as a name.
#include <libsecret/secret.h>

#include "SecretServiceSession.h"

#include "platform/CredentialStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelktest {
namespace {

// The password of the test keyring: any non-empty text keeps the file encrypted.
constexpr const char* kKeyringPassword = "pelktest-keyring";

// Every call the session makes is answered within this long or counts as unanswered.
constexpr int kCallTimeoutMs = 3000;
// How long one keyring process may take to come up, and how many are started
// before the session gives up.
constexpr int kKeyringStartMs = 10000;
constexpr int kKeyringTries = 3;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";

void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// fork + exec with the child's stdin, stdout and stderr on the given
// descriptors (-1: /dev/null) and extra environment; the child gets SIGTERM
// when we die. Everything the child needs is prepared before the fork: other
// threads may hold locks that the child would never see released.
pid_t Spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd,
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
    dup2(stderrFd >= 0 ? stderrFd : null, STDERR_FILENO);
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

// How a child that ended did so, in words.
std::string HowItEnded(const char* program, int status)
{
    if (WIFSIGNALED(status))
        return std::string(program) + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return std::string(program) + " exited with status " + std::to_string(WEXITSTATUS(status));
}

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One call over the session's connection, answered within kCallTimeoutMs:
// the reply, or none and why.
Variant Call(GDBusConnection* bus, const char* destination, const std::string& path, const char* interface,
             const char* method, GVariant* parameters, const char* replyType, std::string* why = nullptr)
{
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, destination, path.c_str(), interface, method, parameters,
                                    G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                    nullptr, &error);
    if (!reply) {
        if (why)
            *why = std::string(method) + ": " + error->message;
        g_error_free(error);
    }
    return Variant(reply);
}

std::string CollectionPath(const char* collection) { return std::string(kSecretsPath) + "/collection/" + collection; }

// The collection's Locked property; none when the service does not answer or
// has no such collection (yet).
std::optional<bool> CollectionLocked(GDBusConnection* bus, const char* collection, std::string* why = nullptr)
{
    const Variant reply = Call(bus, kSecrets, CollectionPath(collection), "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)", why);
    if (!reply)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const Variant held(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        if (why)
            *why = "Locked is not a boolean";
        return std::nullopt;
    }
    return g_variant_get_boolean(value) != FALSE;
}

// The service's Lock or Unlock of one collection. Its reply alone proves
// nothing (an Unlock may answer before the collection is loaded, unlocking
// nothing): callers read Locked afterwards.
bool LockOrUnlock(GDBusConnection* bus, const char* method, const char* collection, std::string* why)
{
    const std::string path = CollectionPath(collection);
    const char* paths[] = {path.c_str()};
    return Call(bus, kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", method,
                g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)", why) != nullptr;
}

// Whether the bus knows an owner of the name; none when the bus did not answer.
std::optional<bool> NameHasOwner(GDBusConnection* bus, const char* name)
{
    const Variant reply = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", name), "(b)");
    if (!reply)
        return std::nullopt;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

// The end of what a keyring process wrote, for a failure message.
std::string OutputTail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray output = file.readAll().right(600).trimmed();
    return output.isEmpty() ? std::string() : "; its output ends: " + output.toStdString();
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
        session->Release();
    AgentFixture::TearDown();
}

bool SecretServiceSession::WithoutSecretService()
{
    return qEnvironmentVariableIsSet(kNoServiceMarker);
}

SecretServiceSession::SecretServiceSession()
{
    if (WithoutSecretService())
        return;
    try {
        Start();
    } catch (...) {
        // No session object: the next Ensure() starts a whole new one.
        Stop();
        throw;
    }
}

SecretServiceSession::~SecretServiceSession()
{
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
    QDir().mkpath(ServicesFolder());
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A bus of our own whose only services to start are those a test puts in
    // its empty folder (UsePrompter), so nothing is started behind our back.
    const QString config = root_.path() + QStringLiteral("/bus.conf");
    WriteText(config, QByteArray(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=") + QFile::encodeName(run) + QByteArray("</listen>\n"
        "  <servicedir>") + QFile::encodeName(ServicesFolder()) + QByteArray("</servicedir>\n"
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
                    -1, out[1], -1, {});
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    close(out[0]);
    if (address.empty())
        throw std::runtime_error("dbus-daemon gave no address");
    address_ = QString::fromStdString(address);

    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
        const std::string why = error ? error->message : "no reason given";
        g_clear_error(&error);
        throw std::runtime_error("cannot connect to the private bus: " + why);
    }

    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    StartKeyring(true, kKeyringPassword);
}

void SecretServiceSession::CheckBus()
{
    int status = 0;
    if (busPid_ > 0 && waitpid(busPid_, &status, WNOHANG) == busPid_) {
        busPid_ = -1;
        throw std::runtime_error("the private bus is gone (" + HowItEnded("dbus-daemon", status) +
                                 "): no keyring can be reached in this test process any more");
    }
    if (!bus_ || g_dbus_connection_is_closed(bus_))
        throw std::runtime_error("the session's connection to the private bus is closed");
}

bool SecretServiceSession::KeyringDied(std::string* how)
{
    int status = 0;
    if (keyringPid_ <= 0 || waitpid(keyringPid_, &status, WNOHANG) != keyringPid_)
        return false;
    keyringPid_ = -1;
    paused_ = false;
    if (how)
        *how = HowItEnded("gnome-keyring-daemon", status);
    return true;
}

void SecretServiceSession::StartKeyring(bool unlock, const std::string& password)
{
    CheckBus();
    std::string failures;
    for (int attempt = 1; attempt <= kKeyringTries; ++attempt) {
        std::string failure;
        if (TryStartKeyring(unlock, password, failure)) {
            if (!failures.empty())
                std::fprintf(stderr, "gnome-keyring came up on try %d; before:%s\n", attempt, failures.c_str());
            locked_ = !unlock;
            return;
        }
        failures += "\n  try " + std::to_string(attempt) + ": " + failure;
        CheckBus();
    }
    throw std::runtime_error("gnome-keyring did not come up on the private bus in " + std::to_string(kKeyringTries) +
                             " tries:" + failures);
}

// One keyring process, started and waited for until its login collection is
// there, locked or unlocked as asked. False, with what happened, when the
// process ended or did not get there in time (it is then ended).
bool SecretServiceSession::TryStartKeyring(bool unlock, const std::string& password, std::string& failure)
{
    const QString run = root_.path() + QStringLiteral("/run");
    const QString outputPath = root_.path() + QStringLiteral("/keyring.log");
    const std::string home = root_.path().toStdString();

    // The unlock password comes on stdin; from a memory file it is all there
    // before the process starts, and a process that dies early breaks no pipe.
    int in = -1;
    if (unlock) {
        in = memfd_create("keyring-password", MFD_CLOEXEC);
        if (in < 0 || write(in, password.data(), password.size()) != static_cast<ssize_t>(password.size()) ||
            lseek(in, 0, SEEK_SET) != 0) {
            if (in >= 0)
                close(in);
            throw std::runtime_error("cannot prepare gnome-keyring's password");
        }
    }
    const int output = open(QFile::encodeName(outputPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets"};
    if (unlock)
        argv.push_back("--unlock");
    keyringPid_ = Spawn(argv, in, output, output,
                        {{"DBUS_SESSION_BUS_ADDRESS", address_.toStdString()},
                         {"HOME", home},
                         {"XDG_DATA_HOME", home + "/data"},
                         {"XDG_CONFIG_HOME", home + "/config"},
                         {"XDG_RUNTIME_DIR", run.toStdString()}});
    if (in >= 0)
        close(in);
    if (output >= 0)
        close(output);

    // Asked over the session's one connection: a client that comes and goes
    // while the daemon starts can make it abort.
    QElapsedTimer waited;
    waited.start();
    std::string last = "no answer yet";
    for (;;) {
        std::string how;
        if (KeyringDied(&how)) {
            failure = how + OutputTail(outputPath);
            return false;
        }
        if (withoutKeyrings_) {
            // No keyring at all: ready once the default alias names none.
            const Variant alias = Call(bus_, kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "ReadAlias",
                                       g_variant_new("(s)", "default"), "(o)", &last);
            if (alias) {
                const gchar* path = nullptr;
                g_variant_get(alias.get(), "(&o)", &path);
                if (std::strcmp(path, "/") == 0)
                    return true;
                last = std::string("the default alias names ") + path;
            }
        }
        const std::optional<bool> locked =
            withoutKeyrings_ ? std::nullopt : CollectionLocked(bus_, "login", &last);
        if (!withoutKeyrings_ && locked == !unlock)
            return true;
        if (locked)
            last = *locked ? "the login keyring is locked" : "the login keyring is unlocked";
        if (waited.elapsed() > kKeyringStartMs) {
            Terminate(keyringPid_);
            failure = "not ready within " + std::to_string(kKeyringStartMs / 1000) + " s (last: " + last + ")" +
                      OutputTail(outputPath);
            return false;
        }
        QThread::msleep(50);
    }
}

void SecretServiceSession::StopKeyring()
{
    Terminate(keyringPid_);
    paused_ = false;
    locked_ = false;
    QElapsedTimer waited;
    waited.start();
    while (NameHasOwner(bus_, kSecrets) != false) {
        if (waited.elapsed() > 10000)
            throw std::runtime_error("the Secret Service's name is still on the bus 10 s after its keyring ended");
        QThread::msleep(20);
    }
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

void SecretServiceSession::RestartKeyringWithoutKeyrings()
{
    StopKeyring();
    QDir folder(KeyringsFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!folder.remove(name))
            throw std::runtime_error("cannot remove the keyring file " + name.toStdString());
    withoutKeyrings_ = true;
    StartKeyring(false, {});
}

const char* SecretServiceSession::KeyringPassword() { return kKeyringPassword; }

void SecretServiceSession::UsePrompter(const QString& display, const QString& xauthority)
{
    // The desktop's prompter, started by the bus when the keyring first asks
    // for it, on the display and with the environment a desktop session gives.
    WriteText(ServicesFolder() + QStringLiteral("/org.gnome.keyring.SystemPrompter.service"),
              "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n");
    GVariantBuilder environment;
    g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&environment, "{ss}", "DISPLAY", display.toUtf8().constData());
    g_variant_builder_add(&environment, "{ss}", "XAUTHORITY", xauthority.toUtf8().constData());
    std::string why;
    if (!Call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "UpdateActivationEnvironment", g_variant_new("(a{ss})", &environment), "()", &why) ||
        !Call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig",
              g_variant_new("()"), "()", &why))
        throw std::runtime_error("the bus does not take the prompter: " + why);
    prompter_ = true;
}

QString SecretServiceSession::ServicesFolder() const
{
    return root_.path() + QStringLiteral("/services");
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

    // Loaded from disk it is locked; its empty password unlocks it without a
    // prompt. The Unlock reply alone may unlock nothing: its Locked decides.
    QElapsedTimer waited;
    waited.start();
    for (std::string why;;) {
        if (LockOrUnlock(bus_, "Unlock", "plain", &why)) {
            const std::optional<bool> locked = CollectionLocked(bus_, "plain", &why);
            if (locked == false)
                break;
            if (locked)
                why = "still locked after Unlock";
        }
        std::string how;
        if (KeyringDied(&how))
            throw std::runtime_error("the plain text keyring would not unlock: " + how);
        if (waited.elapsed() > 10000)
            throw std::runtime_error("the plain text keyring would not unlock within 10 s: " + why);
        QThread::msleep(50);
    }

    // The keyring reads its file back once the file's time has changed: a new
    // time between a store and its read-back makes the read-back see what
    // the file gives back.
    platform::SetBeforeReadBackForTest([path = QFile::encodeName(file).toStdString(), second = time_t{2000000000}]() mutable {
        ++second;
        const struct timespec times[2] = {{second, 0}, {second, 0}};
        if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            ADD_FAILURE() << "cannot give the plain text keyring file a new time";
    });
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
    std::string why;
    if (!LockOrUnlock(bus_, "Lock", "login", &why))
        throw std::runtime_error("the test keyring would not lock: " + why);
    if (CollectionLocked(bus_, "login", &why) != true)
        throw std::runtime_error("the test keyring is not locked after Lock" + (why.empty() ? "" : ": " + why));
    locked_ = true;
}

void SecretServiceSession::Ready()
{
    Resume();
    if (plainText_) {
        platform::SetBeforeReadBackForTest({});
        StopKeyring();
        QFile::remove(KeyringsFolder() + QStringLiteral("/plain.keyring"));
        WriteText(KeyringsFolder() + QStringLiteral("/default"), "login");
        plainText_ = false;
    }
    if (prompter_) {
        QFile::remove(ServicesFolder() + QStringLiteral("/org.gnome.keyring.SystemPrompter.service"));
        Call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig",
             g_variant_new("()"), "()");
        prompter_ = false;
    }
    if (withoutKeyrings_) {
        // Whatever keyring a test made goes; the login keyring comes back.
        StopKeyring();
        QDir folder(KeyringsFolder());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(name);
        withoutKeyrings_ = false;
    }
    std::string how;
    if (KeyringDied(&how))
        std::fprintf(stderr, "%s since the last test; starting it again\n", how.c_str());
    if (keyringPid_ <= 0 || locked_ || CollectionLocked(bus_, "login") != false)
        RestartKeyring();
}

void SecretServiceSession::Release()
{
    Resume();
    platform::SetBeforeReadBackForTest({});
}

void SecretServiceSession::Stop()
{
    if (bus_) {
        g_object_unref(bus_);
        bus_ = nullptr;
    }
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
