// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "platform/CredentialStore.h"

#include <cstring>
#include <memory>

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
    gchar* password = nullptr;  // lookup result, freed with secret_password_free
    gboolean ok = FALSE;
    ~CallState()
    {
        if (password)
            secret_password_free(password);
    }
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
        g_cancellable_cancel(cancellable);
        // A cancelled call usually reports at once; give it a moment to tidy up.
        const gint64 grace = g_get_monotonic_time() + 200 * G_TIME_SPAN_MILLISECOND;
        while (!state->done && g_get_monotonic_time() < grace)
            g_main_context_iteration(context, FALSE);
    }

    g_main_context_pop_thread_default(context);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    if (!state->done)
        return std::make_shared<CallState>();  // gave up: no answer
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

}  // namespace

std::optional<QString> ReadAgentPassword()
{
    const SharedState state = RunBounded([](GCancellable* cancellable, SharedState* data) {
        secret_password_lookup(
            AgentSchema(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer userData) {
                const SharedState s = TakeState(userData);
                s->password = secret_password_lookup_finish(result, nullptr);
            },
            data, "entry", kEntryValue, nullptr);
    });
    if (!state->password)
        return std::nullopt;
    return QString::fromUtf8(state->password);
}

bool WriteAgentPassword(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    const SharedState state = RunBounded([&utf8](GCancellable* cancellable, SharedState* data) {
        secret_password_store(
            AgentSchema(), SECRET_COLLECTION_DEFAULT, "PelkAgent", utf8.constData(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer userData) {
                const SharedState s = TakeState(userData);
                s->ok = secret_password_store_finish(result, nullptr);
            },
            data, "entry", kEntryValue, nullptr);
    });
    // libsecret copied the secret when the call started; wipe ours.
    std::memset(utf8.data(), 0, static_cast<size_t>(utf8.size()));
    return state->ok;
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
