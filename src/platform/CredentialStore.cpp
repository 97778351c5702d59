// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "platform/CredentialStore.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/AnswerWait.h"
#include "platform/ServeWithoutInput.h"
#include "platform/Shell.h"

namespace platform {
namespace {

// A plain libsecret call waits up to the D-Bus timeout (25 s and more) on a
// hung service; each step here gives up after this long instead, and a step
// that gave up ends the whole operation.
constexpr std::chrono::seconds kStepTimeout{3};

// While the keyring's prompt waits for the user, the service is asked this
// often whether it still answers, and the wait looks at least this often at
// whether the program is ending.
constexpr int kProbeEveryMs = 1000;
constexpr int kLookEveryMs = 250;

const SecretSchema* AgentSchema()
{
    static const SecretSchema schema = {
        "org.pelkagent.AgentPassword",
        SECRET_SCHEMA_NONE,
        {
            {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}
constexpr const char* kEntryValue = "agent";

// One operation's cancellable, cancelled by a watchdog thread once the step
// under way runs past its time. libsecret's synchronous calls run a loop of
// their own and end at once when their cancellable is cancelled. Once it is
// cancelled, for whatever reason, the operation takes no further step.
class Bound {
public:
    Bound() : cancellable_(g_cancellable_new()), watchdog_([this] { Watch(); }) {}
    ~Bound()
    {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    // The cancellable for the next call, with a fresh allowance of time.
    GCancellable* Step()
    {
        {
            const std::lock_guard lock(mutex_);
            deadline_ = std::chrono::steady_clock::now() + kStepTimeout;
        }
        wake_.notify_all();
        return cancellable_;
    }
    // The cancellable for a call that waits for the user's answer to the
    // keyring's prompt: no time limit until the next step.
    GCancellable* Unbounded()
    {
        const std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::time_point::max();
        return cancellable_;
    }
    // Ends the operation: the service stopped answering, the user declined,
    // or the program is ending.
    void End() { g_cancellable_cancel(cancellable_); }
    bool Ended() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    void Watch()
    {
        std::unique_lock lock(mutex_);
        while (!finished_) {
            if (std::chrono::steady_clock::now() >= deadline_) {
                g_cancellable_cancel(cancellable_);
                return;
            }
            wake_.wait_until(lock, deadline_);
        }
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool finished_ = false;
    std::thread watchdog_;  // last: it starts once the rest is in place
};

// The shared connection that libsecret keeps is tied to one service process:
// after the keyring daemon restarts it only gives errors. Dropping it makes
// the next call connect afresh.
void Reconnect() { secret_service_disconnect(); }

StoredPassword Unreadable() { return {}; }

// How an asynchronous call ended, shared with its callback: a wait that
// gives up leaves the call to end on its own later.
struct Outcome {
    bool done = false;
    GAsyncResult* result = nullptr;
    ~Outcome()
    {
        if (result)
            g_object_unref(result);
    }
};
using SharedOutcome = std::shared_ptr<Outcome>;

void Finished(GObject*, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<SharedOutcome> outcome(static_cast<SharedOutcome*>(data));
    (*outcome)->result = G_ASYNC_RESULT(g_object_ref(result));
    (*outcome)->done = true;
}

gpointer ForCallback(const SharedOutcome& outcome) { return new SharedOutcome(outcome); }

// Whether the service still answers while one of its prompts waits for the
// user: busy with a prompt, it answers other calls at once; one that leaves
// a question unanswered for kStepTimeout is hung or stopped, before or after
// the user's answer.
class AnswerProbe {
public:
    explicit AnswerProbe(SecretService* service)
        : connection_(G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(G_DBUS_PROXY(service))))),
          name_(g_dbus_proxy_get_name(G_DBUS_PROXY(service))),
          next_(kProbeEveryMs)
    {
    }
    ~AnswerProbe() { g_object_unref(connection_); }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    // Takes the answer that came, asks again when it is time; false once a
    // question went unanswered or got an error.
    bool StillAnswers()
    {
        if (asked_ && asked_->done) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(connection_, asked_->result, &error);
            asked_.reset();
            if (!reply) {
                g_error_free(error);
                return false;
            }
            g_variant_unref(reply);
            next_ = QDeadlineTimer(kProbeEveryMs);
        }
        if (!asked_ && next_.hasExpired()) {
            asked_ = std::make_shared<Outcome>();
            g_dbus_connection_call(connection_, name_.constData(), "/org/freedesktop/secrets",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"),
                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                   static_cast<int>(std::chrono::milliseconds(kStepTimeout).count()), nullptr,
                                   Finished, ForCallback(asked_));
        }
        return true;
    }

private:
    GDBusConnection* connection_;
    QByteArray name_;
    QDeadlineTimer next_;
    SharedOutcome asked_;
};

// Whether Qt's event loop on this thread is GLib's main context's.
bool QtServesGlib()
{
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

// Serves events until `outcome` is there: as long as the user takes over the
// keyring's prompt, as long as the service answers. Meanwhile the program's
// windows repaint, the status item answers, and a backup run that falls due
// waits for the end (AnswerWait). False, the operation ended, when the
// service stopped answering or the program is ending; the prompt is then
// withdrawn as soon as the service can.
bool WaitForAnswer(Bound& bound, SecretService* service, const Outcome& outcome)
{
    const AnswerWait waiting;
    AnswerProbe probe(service);
    QTimer look;
    if (QCoreApplication::instance())
        look.start(kLookEveryMs);
    while (!outcome.done) {
        if (Shell::Ending() || !probe.StillAnswers()) {
            bound.End();
            return false;
        }
        if (QCoreApplication::instance())
            ServeEventsDroppingInput(QEventLoop::WaitForMoreEvents);
        else
            QThread::msleep(kLookEveryMs);
        // The calls end on GLib's main context. Where Qt's event loop runs on
        // it, it was served just now, input dropped; served here otherwise.
        if (!QtServesGlib())
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
    }
    return true;
}

// Has the keyring's own prompt ask the user for the default keyring's
// password: to make that keyring when there is none (`locked` null), or to
// unlock it. False when the wait gave up; otherwise what the keyring holds
// afterwards tells what the user chose.
bool AskForDefaultKeyring(Bound& bound, SecretService* service, SecretCollection* locked)
{
    auto outcome = std::make_shared<Outcome>();
    GCancellable* cancellable = bound.Unbounded();
    if (locked) {
        GList* objects = g_list_append(nullptr, locked);
        secret_service_unlock(service, objects, cancellable, Finished, ForCallback(outcome));
        g_list_free(objects);
    } else {
        // Named as libsecret names the keyring that a store makes.
        secret_collection_create(service, g_dgettext("libsecret", "Default keyring"), SECRET_COLLECTION_DEFAULT,
                                 SECRET_COLLECTION_CREATE_NONE, cancellable, Finished, ForCallback(outcome));
    }
    if (!WaitForAnswer(bound, service, *outcome))
        return false;
    GError* error = nullptr;
    if (locked) {
        GList* unlocked = nullptr;
        secret_service_unlock_finish(service, outcome->result, &unlocked, &error);
        g_list_free_full(unlocked, g_object_unref);
    } else if (SecretCollection* made = secret_collection_create_finish(outcome->result, &error)) {
        g_object_unref(made);
    }
    g_clear_error(&error);
    return true;
}

// Whether the user is asked, through the keyring's prompt, for a default
// keyring that is not there yet or is locked.
enum class Ask { Never, User };

// The agent entry of the default collection, the one a store writes to;
// entries in other collections are not looked at. A locked default
// collection is unreadable whatever its search would show: a keyring loaded
// from disk and never unlocked lists no items at all. Asked to, a default
// collection that is missing or locked is first made or unlocked as the user
// answers the keyring's prompt, once: a prompt declined ends the operation.
// When `items` is given, it receives the entries found (the caller frees
// them).
StoredPassword SearchDefault(Bound& bound, GList** items = nullptr, Ask ask = Ask::Never)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, bound.Step(), &error);
    if (!service) {
        g_clear_error(&error);
        return Unreadable();
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, bound.Step(), &error);
    if (!error && ask == Ask::User && (!collection || secret_collection_get_locked(collection))) {
        const bool over = AskForDefaultKeyring(bound, service, collection);
        g_clear_object(&collection);
        if (over)
            collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                          bound.Step(), &error);
        if (!collection || secret_collection_get_locked(collection)) {
            g_clear_object(&collection);
            g_clear_error(&error);
            g_object_unref(service);
            bound.End();
            return Unreadable();
        }
    }
    g_object_unref(service);
    if (error) {
        g_clear_object(&collection);
        g_error_free(error);
        return Unreadable();
    }
    if (!collection)
        return {StoredPassword::State::None, {}};  // no default keyring yet: the first store makes one
    if (secret_collection_get_locked(collection)) {
        g_object_unref(collection);
        return Unreadable();
    }

    GHashTable* attributes = secret_attributes_build(AgentSchema(), "entry", kEntryValue, nullptr);
    // No SECRET_SEARCH_UNLOCK: a locked entry is reported, never prompted for.
    GList* found = secret_collection_search_sync(
        collection, AgentSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), bound.Step(), &error);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    if (error) {
        g_error_free(error);
        g_list_free_full(found, g_object_unref);
        return Unreadable();
    }

    StoredPassword read{StoredPassword::State::None, {}};
    for (GList* node = found; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (!value) {
            read = Unreadable();
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        read = {StoredPassword::State::Found, QString::fromUtf8(bytes, static_cast<qsizetype>(length))};
        secret_value_unref(value);
        break;
    }
    if (items)
        *items = found;
    else
        g_list_free_full(found, g_object_unref);
    return read;
}

// A read that fails is tried once more on a fresh connection, unless the
// operation ended (the service did not answer at all, or a prompt was
// declined).
StoredPassword Read(Bound& bound, GList** items = nullptr, Ask ask = Ask::Never)
{
    StoredPassword read = SearchDefault(bound, items, ask);
    if (read.state == StoredPassword::State::Unreadable && !bound.Ended()) {
        if (items) {
            g_list_free_full(*items, g_object_unref);
            *items = nullptr;
        }
        Reconnect();
        read = SearchDefault(bound, items, ask);
    }
    return read;
}

// Stores into the default collection, replacing the agent entry there.
// libsecret copies the secret when the call starts.
void Store(Bound& bound, const QByteArray& utf8)
{
    GError* error = nullptr;
    if (!secret_password_store_sync(AgentSchema(), SECRET_COLLECTION_DEFAULT, "PelkAgent", utf8.constData(),
                                    bound.Step(), &error, "entry", kEntryValue, nullptr)) {
        g_clear_error(&error);
        // A call on a connection to a keyring that restarted fails although
        // the service is there: the next call connects afresh.
        Reconnect();
    }
}

// Removes the default collection's agent entry, leaving other collections alone.
void DeleteDefaultEntry(Bound& bound)
{
    GList* items = nullptr;
    if (Read(bound, &items).state != StoredPassword::State::Unreadable) {
        for (GList* node = items; node; node = node->next)
            secret_item_delete_sync(static_cast<SecretItem*>(node->data), bound.Step(), nullptr);
    }
    g_list_free_full(items, g_object_unref);
}

std::function<void()>& BeforeReadBack()
{
    static std::function<void()> hook;
    return hook;
}

void Wipe(QByteArray& bytes) { std::memset(bytes.data(), 0, static_cast<size_t>(bytes.size())); }

}  // namespace

bool KeyringHoldsAsTyped(const QString& password)
{
    // The secret travels as a C string in UTF-8: a NUL would cut it short,
    // and a lone surrogate has no UTF-8 form.
    if (password.contains(QChar(u'\0')))
        return false;
    QByteArray utf8 = password.toUtf8();
    const bool roundTrips = QString::fromUtf8(utf8) == password;
    Wipe(utf8);
    return roundTrips;
}

StoredPassword ReadAgentPassword()
{
    Bound bound;
    return Read(bound);
}

bool WriteAgentPassword(const QString& password)
{
    if (!KeyringHoldsAsTyped(password))
        return false;
    Bound bound;
    // What the entry holds now, to put it back should the write not hold.
    // An entry that cannot be read is never written over. A default keyring
    // that is not there yet or is locked is asked for first.
    StoredPassword before = Read(bound, nullptr, Ask::User);
    if (before.state == StoredPassword::State::Unreadable)
        return false;

    QByteArray utf8 = password.toUtf8();
    // A store may keep something other than what it was given (a keyring kept
    // as plain text loses the blanks that lead a secret when it reloads its
    // file), and a store that reports an error may have been done all the
    // same: what the entry holds afterwards decides.
    bool stored = false;
    for (int attempt = 0; attempt < 3 && !stored && !bound.Ended(); ++attempt) {
        Store(bound, utf8);
        if (BeforeReadBack())
            BeforeReadBack()();
        const StoredPassword back = Read(bound);
        stored = back.state == StoredPassword::State::Found && back.text == password;
    }
    Wipe(utf8);

    if (!stored && !bound.Ended()) {
        if (before.state == StoredPassword::State::Found) {
            QByteArray previous = before.text.toUtf8();
            Store(bound, previous);
            Wipe(previous);
        } else {
            DeleteDefaultEntry(bound);
        }
    }
    return stored;
}

bool ClearAgentPassword()
{
    Bound bound;
    for (int attempt = 0; attempt < 2 && !bound.Ended(); ++attempt) {
        GError* error = nullptr;
        secret_password_clear_sync(AgentSchema(), bound.Step(), &error, "entry", kEntryValue, nullptr);
        if (!error)
            return true;
        g_error_free(error);
        Reconnect();
    }
    return false;
}

void SetBeforeReadBackForTest(std::function<void()> hook) { BeforeReadBack() = std::move(hook); }

}  // namespace platform
