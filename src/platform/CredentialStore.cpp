// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "platform/CredentialStore.h"

#include <QByteArray>

#include <cstring>
#include <memory>
#include <utility>

namespace platform {
namespace {

// A plain synchronous libsecret call waits up to the D-Bus timeout (25 s and
// more) on a hung service; every call here gives up after this long instead.
constexpr gint64 kCallTimeoutUs = 3 * G_TIME_SPAN_SECOND;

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

// One asynchronous call's outcome. Shared between the waiting caller and the
// callback, so that a callback arriving after the caller gave up stays harmless.
struct CallState {
    bool done = false;
    bool timedOut = false;  // the service did not answer in time; the call was cancelled
    gboolean ok = FALSE;
    StoredPassword read;  // the lookup's answer
};
using SharedState = std::shared_ptr<CallState>;

// Runs `start` with its own main context as the thread's default, so the
// reply is dispatched only here, and iterates that context until the call
// ends or the bound passes. On timeout the call is cancelled.
template <class Start>
SharedState RunBounded(Start start)
{
    auto state = std::make_shared<CallState>();
    GMainContext* context = g_main_context_new();
    GCancellable* cancellable = g_cancellable_new();
    g_main_context_push_thread_default(context);

    start(cancellable, new SharedState(state));

    const gint64 deadline = g_get_monotonic_time() + kCallTimeoutUs;
    while (!state->done && g_get_monotonic_time() < deadline) {
        // Wake at least every 50 ms to check the deadline.
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    if (!state->done) {
        state->timedOut = true;
        g_cancellable_cancel(cancellable);
        // A cancelled call usually reports at once; give it a moment to tidy up.
        const gint64 grace = g_get_monotonic_time() + 200 * G_TIME_SPAN_MILLISECOND;
        while (!state->done && g_get_monotonic_time() < grace)
            g_main_context_iteration(context, FALSE);
    }

    g_main_context_pop_thread_default(context);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    if (!state->done) {
        auto gaveUp = std::make_shared<CallState>();  // no answer: the callback may still come, to the old state
        gaveUp->timedOut = true;
        return gaveUp;
    }
    return state;
}

SharedState TakeState(gpointer data)
{
    auto* holder = static_cast<SharedState*>(data);
    SharedState state = *holder;
    delete holder;
    state->done = true;
    return state;
}

// The shared connection that libsecret keeps is tied to one service process:
// after the keyring daemon restarts it only gives errors. Dropping it makes
// the next call connect afresh.
void Reconnect() { secret_service_disconnect(); }

// The read, and whether the service answered at all.
std::pair<StoredPassword, bool> LookUp()
{
    const SharedState state = RunBounded([](GCancellable* cancellable, SharedState* data) {
        GHashTable* attributes = secret_attributes_build(AgentSchema(), "entry", kEntryValue, nullptr);
        // No SECRET_SEARCH_UNLOCK: a locked entry is reported, never prompted for.
        secret_service_search(
            nullptr, AgentSchema(), attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable,
            [](GObject*, GAsyncResult* result, gpointer userData) {
                const SharedState s = TakeState(userData);
                GError* error = nullptr;
                GList* items = secret_service_search_finish(nullptr, result, &error);
                if (error) {
                    g_error_free(error);
                    return;  // stays Unreadable
                }
                s->read.state = StoredPassword::State::None;
                for (GList* node = items; node; node = node->next) {
                    auto* item = static_cast<SecretItem*>(node->data);
                    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
                    if (!value) {
                        s->read.state = StoredPassword::State::Unreadable;
                        continue;
                    }
                    s->read = {StoredPassword::State::Found, QString::fromUtf8(secret_value_get_text(value))};
                    secret_value_unref(value);
                    break;
                }
                g_list_free_full(items, g_object_unref);
            },
            data);
        g_hash_table_unref(attributes);
    });
    return {state->read, !state->timedOut};
}

enum class StoreResult { Stored, Failed, NoAnswer };

StoreResult Store(const QByteArray& utf8)
{
    const SharedState state = RunBounded([&utf8](GCancellable* cancellable, SharedState* data) {
        secret_password_store(
            AgentSchema(), SECRET_COLLECTION_DEFAULT, "PelkAgent", utf8.constData(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer userData) {
                const SharedState s = TakeState(userData);
                s->ok = secret_password_store_finish(result, nullptr);
            },
            data, "entry", kEntryValue, nullptr);
    });
    if (state->timedOut)
        return StoreResult::NoAnswer;
    return state->ok ? StoreResult::Stored : StoreResult::Failed;
}

}  // namespace

StoredPassword ReadAgentPassword()
{
    auto [read, answered] = LookUp();
    if (answered && read.state == StoredPassword::State::Unreadable) {
        Reconnect();
        read = LookUp().first;
    }
    return read;
}

bool WriteAgentPassword(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    bool stored = false;
    // A store may keep something other than what it was given (a keyring kept
    // as plain text loses the blanks that lead a secret when it reloads its
    // file), so every write is checked by reading it back.
    // A service that does not answer at all is not asked again.
    for (int attempt = 0; attempt < 3 && !stored; ++attempt) {
        const StoreResult result = Store(utf8);
        if (result == StoreResult::NoAnswer)
            break;
        if (result == StoreResult::Failed) {
            Reconnect();
            continue;
        }
        const auto [back, answered] = LookUp();
        if (!answered)
            break;
        stored = back.state == StoredPassword::State::Found && back.text == password;
    }
    // libsecret copied the secret when each call started; wipe ours.
    std::memset(utf8.data(), 0, static_cast<size_t>(utf8.size()));
    return stored;
}

bool ClearAgentPassword()
{
    const SharedState state = RunBounded([](GCancellable* cancellable, SharedState* data) {
        secret_password_clear(
            AgentSchema(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer userData) {
                const SharedState s = TakeState(userData);
                GError* error = nullptr;
                secret_password_clear_finish(result, &error);
                s->ok = error == nullptr;
                if (error)
                    g_error_free(error);
            },
            data, "entry", kEntryValue, nullptr);
    });
    return state->ok;
}

}  // namespace platform
