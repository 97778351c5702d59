// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "platform/CredentialStore.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// A plain libsecret call waits up to the D-Bus timeout (25 s and more) on a
// hung service; each step here gives up after this long instead, and a step
// that gave up ends the whole operation.
constexpr std::chrono::seconds kStepTimeout{3};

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
// their own and end at once when their cancellable is cancelled.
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
    bool TimedOut() const { return g_cancellable_is_cancelled(cancellable_); }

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

// The agent entry of the default collection, the one a store writes to;
// entries in other collections are not looked at. A locked default
// collection is unreadable whatever its search would show: a keyring loaded
// from disk and never unlocked lists no items at all. When `items` is given,
// it receives the entries found (the caller frees them).
StoredPassword SearchDefault(Bound& bound, GList** items = nullptr)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, bound.Step(), &error);
    if (!service) {
        g_clear_error(&error);
        return Unreadable();
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, bound.Step(), &error);
    g_object_unref(service);
    if (error) {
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
// service did not answer at all.
StoredPassword Read(Bound& bound, GList** items = nullptr)
{
    StoredPassword read = SearchDefault(bound, items);
    if (read.state == StoredPassword::State::Unreadable && !bound.TimedOut()) {
        if (items) {
            g_list_free_full(*items, g_object_unref);
            *items = nullptr;
        }
        Reconnect();
        read = SearchDefault(bound, items);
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
    // An entry that cannot be read is never written over.
    StoredPassword before = Read(bound);
    if (before.state == StoredPassword::State::Unreadable)
        return false;

    QByteArray utf8 = password.toUtf8();
    // A store may keep something other than what it was given (a keyring kept
    // as plain text loses the blanks that lead a secret when it reloads its
    // file), and a store that reports an error may have been done all the
    // same: what the entry holds afterwards decides.
    bool stored = false;
    for (int attempt = 0; attempt < 3 && !stored && !bound.TimedOut(); ++attempt) {
        Store(bound, utf8);
        if (BeforeReadBack())
            BeforeReadBack()();
        const StoredPassword back = Read(bound);
        stored = back.state == StoredPassword::State::Found && back.text == password;
    }
    Wipe(utf8);

    if (!stored && !bound.TimedOut()) {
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
    for (int attempt = 0; attempt < 2 && !bound.TimedOut(); ++attempt) {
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
