/*
 * Opens a private libpulse connection on a plain main loop and drives that loop by hand from the
 * calling thread. connect() iterates until the context is ready, and wait() iterates until one
 * operation is no longer running. Both go through iterate(), which blocks for an event and then
 * checks the one deadline flag armed in connect(). require_source builds on these to look up a
 * source by name and turn the answer into a status.
 */
#include "platform/audio/pulse/server_query.h"

#include <optional>

namespace platform::audio::pulse {
namespace {

// Five seconds in libpulse's microsecond unit; iterate() reports it as "no answer within 5 s".
constexpr pa_usec_t kServerTimeoutUsec = 5'000'000;

}  // namespace

ServerQuery::ServerQuery() : timed_out_(std::make_unique<bool>(false)) {}

base::Result<ServerQuery> ServerQuery::connect() {
    ServerQuery query;
    query.loop_.reset(pa_mainloop_new());
    // Each early return destroys the half-built query, and its deleters free only what was
    // created.
    if (!query.loop_) return base::fail("connect to audio server: cannot create main loop");
    pa_mainloop_api* api = pa_mainloop_get_api(query.loop_.get());
    query.context_.reset(pa_context_new(api, kClientName));
    if (!query.context_) return base::fail("connect to audio server: cannot create context");
    // NOAUTOSPAWN: when no server runs, the connect fails rather than starting one.
    if (pa_context_connect(query.context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return base::fail("connect to audio server: ", query.error());

    timeval deadline{};
    pa_timeval_add(pa_gettimeofday(&deadline), kServerTimeoutUsec);
    // The returned time event is not kept: the loop owns it and frees it with itself, and its flag
    // is never cleared.
    api->time_new(api, &deadline, on_deadline, query.timed_out_.get());
    while (true) {
        const pa_context_state_t state = pa_context_get_state(query.context_.get());
        if (state == PA_CONTEXT_READY) break;
        // Connecting states count as good but not ready, so the loop goes on; a failed or
        // terminated context ends it with the server's error.
        if (!PA_CONTEXT_IS_GOOD(state)) return base::fail("connect to audio server: ", query.error());
        if (auto ok = query.iterate(); !ok) return base::fail("connect to audio server: ", ok.error());
    }
    return query;
}

base::Status ServerQuery::wait(pa_operation* started) {
    // Owned from here on, so leaving early cancels an unfinished operation; a null pointer means
    // libpulse refused to start it.
    std::unique_ptr<pa_operation, FreeOperation> operation(started);
    if (!operation) return base::fail(error());
    while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
        // A lost connection fails at once instead of spinning until the deadline.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) return base::fail(error());
        if (auto ok = iterate(); !ok) return ok;
    }
    return {};
}

std::string ServerQuery::error() const { return pa_strerror(pa_context_errno(context_.get())); }

void ServerQuery::on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* timed_out) {
    *static_cast<bool*>(timed_out) = true;
}

base::Status ServerQuery::iterate() {
    // Blocks until at least one event, so the deadline's time event wakes a loop waiting on a
    // silent server.
    if (pa_mainloop_iterate(loop_.get(), 1, nullptr) < 0) return base::fail("main loop failed");
    if (*timed_out_) return base::fail("no answer within 5 s");
    return {};
}

base::Status require_source(const std::string& source) {
    auto query = ServerQuery::connect();
    if (!query) return std::unexpected(query.error());
    struct Answer {
        bool found = false;
        std::optional<std::string> error;
    } answer;
    // Captureless, so it converts to libpulse's C callback. It runs once per matching source, then
    // once more with eol set; a negative eol carries an error.
    auto on_info = [](pa_context* context, const pa_source_info* info, int eol, void* out) {
        auto* answer = static_cast<Answer*>(out);
        if (eol < 0)
            answer->error = pa_strerror(pa_context_errno(context));
        else if (info != nullptr)
            answer->found = true;
    };
    if (auto ok = query->wait(pa_context_get_source_info_by_name(query->context(), source.c_str(), on_info, &answer));
        !ok)
        return ok;
    if (answer.error) return base::fail(*answer.error);
    // Neither a match nor an error: the name is unknown, reported with libpulse's own "no such
    // entity" text.
    if (!answer.found) return base::fail(pa_strerror(PA_ERR_NOENTITY));
    return {};
}

}  // namespace platform::audio::pulse
