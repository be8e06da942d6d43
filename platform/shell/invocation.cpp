/*
 * Builds the command channel's answers and makes each call finish once. Every copy of a Resolver
 * shares one State: the first resolve runs the finish callback under a once_flag and sets done,
 * and if the last copy goes away unresolved, the State's destructor finishes the call with an
 * error. Invocation finds headers by name without regard to case and gives back its JSON payload
 * or a shared empty object.
 */
#include "platform/shell/invocation.h"

#include <mutex>

#include "base/json/write.h"

namespace platform::shell {

JsonAnswer json_answer(const base::json::Value& value) { return {base::json::to_compact(value)}; }

// Shifting right by 20 turns bytes into MiB: (500 << 20) >> 20 gives 500.
std::string raw_body_too_large(std::string_view command) {
    return "the body of command " + std::string(command) + " is larger than " + std::to_string(kMaxRawBody >> 20) +
           " MiB";
}

struct Resolver::State {
    std::string command;
    Finish finish;
    std::once_flag once;
    std::atomic<bool> done{false};

    void resolve(Answer answer) {
        std::call_once(once, [&] {
            done = true;
            finish(std::move(answer));
        });
    }
    // Runs only when the last Resolver copy drops the shared State; done tells whether an answer
    // already went out.
    ~State() {
        if (!done && finish) finish(ErrorAnswer{"command " + command + " was dropped without an answer"});
    }
};

Resolver::Resolver(std::string command, Finish finish) : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->finish = std::move(finish);
}

// A default-constructed Resolver has no State, so resolving it does nothing.
void Resolver::resolve(Answer answer) const {
    if (state_) state_->resolve(std::move(answer));
}

bool Resolver::resolved() const { return state_ && state_->done; }

const std::string* Invocation::header(std::string_view name) const {
    for (auto& h : headers) {
        // The lengths are compared first, so the byte loop never reads past either name.
        if (h.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(h.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return &h.value;
    }
    return nullptr;
}

const base::json::Value& Invocation::args() const {
    // This is a function-local static, built once; it is returned for Bytes and BodyStream
    // payloads.
    static const base::json::Value empty = base::json::Object{};
    if (auto* json = std::get_if<base::json::Value>(&payload)) return *json;
    return empty;
}

}  // namespace platform::shell
