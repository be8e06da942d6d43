// One row of the command table: a name, where its body runs, what it answers, and the arguments
// it reads in order. Rows are made with `row<Answer>(name, mode, context, body, args…)`: the
// arguments are read in the order given, the first failure ends the call, and only then does the
// body run with the values read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/read.h"
#include "base/json/value.h"
#include "base/result.h"
#include "dispatch/args.h"
#include "platform/shell/invocation.h"

namespace dispatch {

enum class Mode {
    Sync,        // inline on the calling (main) thread, answered before dispatch returns
    Async,       // a task on the runtime's workers
    Blocking,    // a task reads the arguments, the body runs as one job on the blocking pool
    MainThread,  // a task reads the arguments, the body runs on the main thread
    Deferred,    // a task reads the arguments, the body starts on the main thread and answers later
                 // through its reply (a dialog's response): no thread waits meanwhile
};

enum class AnswerKind {
    Json,       // the body's value as JSON
    Null,       // null, or the body's failure
    Raw,        // the bytes themselves (the page receives an array buffer)
    JsonBytes,  // a JSON array of byte values (or null)
    JsonFile,   // JSON the body wrote to a file (its descriptor), sent to the page from the file
};

struct ArgSpec {
    std::string_view key;
    Kind kind;
    friend bool operator==(const ArgSpec&, const ArgSpec&) = default;
};

// The body with its arguments read, ready to run once.
using Body = std::move_only_function<platform::shell::Answer()>;
// A deferred body: started once, it answers exactly once through the reply, from any thread.
using Reply = std::function<void(platform::shell::Answer)>;
using DeferredBody = std::move_only_function<void(Reply)>;

struct Row {
    std::string_view name;
    Mode mode;
    AnswerKind answer;
    std::vector<ArgSpec> args;
    // Put before a failure to join the blocking job ("capture region task: task panicked: …").
    std::string_view join_context;
    // Reads the arguments in order; the first failure is the call's answer.
    std::function<base::Result<Body>(const Call&)> prepare;
    // Deferred rows: the same reading, giving the body that answers through its reply.
    std::function<base::Result<DeferredBody>(const Call&)> prepare_deferred;
    // A raw body is handed over as a stream before a byte of it is read, for the body to read on the
    // blocking pool (platform::shell::BodyStream); other raw bodies arrive whole.
    bool streams_body = false;
};

// --- argument kinds ---

namespace arg {

namespace json = base::json;

struct Text {
    std::string_view key;
    static constexpr Kind kind = Kind::Text;
    base::Result<std::string> read(const Call& c) const { return read_arg(c, key, json::read_string); }
};
struct OptText {
    std::string_view key;
    static constexpr Kind kind = Kind::OptText;
    auto read(const Call& c) const { return read_opt_arg(c, key, json::read_string); }
};
struct Bool {
    std::string_view key;
    static constexpr Kind kind = Kind::Bool;
    base::Result<bool> read(const Call& c) const { return read_arg(c, key, json::read_bool); }
};
struct OptBool {
    std::string_view key;
    static constexpr Kind kind = Kind::OptBool;
    auto read(const Call& c) const { return read_opt_arg(c, key, json::read_bool); }
};
struct U32 {
    std::string_view key;
    static constexpr Kind kind = Kind::U32;
    base::Result<uint32_t> read(const Call& c) const { return read_arg(c, key, json::read_u32); }
};
struct OptU32 {
    std::string_view key;
    static constexpr Kind kind = Kind::OptU32;
    auto read(const Call& c) const { return read_opt_arg(c, key, json::read_u32); }
};
struct I32 {
    std::string_view key;
    static constexpr Kind kind = Kind::I32;
    base::Result<int32_t> read(const Call& c) const { return read_arg(c, key, json::read_i32); }
};
struct U64 {
    std::string_view key;
    static constexpr Kind kind = Kind::U64;
    base::Result<uint64_t> read(const Call& c) const { return read_arg(c, key, json::read_u64); }
};
struct F64List {
    std::string_view key;
    static constexpr Kind kind = Kind::F64List;
    auto read(const Call& c) const { return read_arg(c, key, read_f64_list); }
};
struct TextList {
    std::string_view key;
    static constexpr Kind kind = Kind::TextList;
    auto read(const Call& c) const { return read_arg(c, key, read_text_list); }
};
struct Bytes {
    std::string_view key;
    static constexpr Kind kind = Kind::Bytes;
    auto read(const Call& c) const { return read_arg(c, key, read_byte_list); }
};
struct TextMap {
    std::string_view key;
    static constexpr Kind kind = Kind::TextMap;
    auto read(const Call& c) const { return read_arg(c, key, read_text_map); }
};
// A shared record read by its owner's reader.
template <auto Reader>
struct Record {
    std::string_view key;
    static constexpr Kind kind = Kind::Record;
    auto read(const Call& c) const { return read_arg(c, key, Reader); }
};
template <auto Reader>
struct OptRecord {
    std::string_view key;
    static constexpr Kind kind = Kind::OptRecord;
    auto read(const Call& c) const { return read_opt_arg(c, key, Reader); }
};
// The injected application handle.
struct App {
    std::string_view key = "app";
    static constexpr Kind kind = Kind::App;
    base::Result<Host*> read(const Call& c) const { return &c.host; }
};
// Managed state registered at start-up.
template <class T>
struct State {
    std::string_view key = "state";
    static constexpr Kind kind = Kind::State;
    base::Result<std::shared_ptr<T>> read(const Call& c) const { return read_state<T>(c, key); }
};

}  // namespace arg

// --- answers ---

namespace answer_detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<base::Result<T>> : std::true_type {};

template <class T>
base::json::Value to_value(const std::optional<T>& v);
template <class T>
base::json::Value to_value(const std::vector<T>& items);

inline base::json::Value to_value(const base::json::Value& v) { return v; }
inline base::json::Value to_value(bool v) { return v; }
inline base::json::Value to_value(double v) { return v; }
inline base::json::Value to_value(float v) { return base::json::f32(v); }
inline base::json::Value to_value(const std::string& v) { return v; }
template <std::integral T>
    requires(!std::same_as<T, bool>)
base::json::Value to_value(T v) {
    return v;
}
template <class T>
base::json::Value to_value(const T& v)
    requires requires { to_json(v); }
{
    return to_json(v);
}
template <class T>
base::json::Value to_value(const std::optional<T>& v) {
    if (!v) return nullptr;
    return to_value(*v);
}
template <class T>
base::json::Value to_value(const std::vector<T>& items) {
    base::json::Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(to_value(item));
    return out;
}

template <AnswerKind K, class T>
platform::shell::Answer value_answer(T&& value) {
    if constexpr (K == AnswerKind::Null) {
        return platform::shell::JsonAnswer{"null"};
    } else if constexpr (K == AnswerKind::Raw) {
        return platform::shell::Bytes{std::string(value.begin(), value.end())};
    } else if constexpr (K == AnswerKind::JsonFile) {
        return platform::shell::JsonFile{std::make_shared<base::Fd>(std::move(value))};
    } else {
        return platform::shell::json_answer(to_value(value));
    }
}

}  // namespace answer_detail

// A body's outcome as the call's answer: a failure's text as the error value, unchanged.
template <AnswerKind K, class R>
platform::shell::Answer to_answer(R&& outcome) {
    using D = std::decay_t<R>;
    if constexpr (answer_detail::IsResult<D>::value) {
        if (!outcome) return platform::shell::ErrorAnswer{std::move(outcome.error())};
        if constexpr (std::is_void_v<typename D::value_type>) {
            static_assert(K == AnswerKind::Null);
            return platform::shell::JsonAnswer{"null"};
        } else {
            return answer_detail::value_answer<K>(std::move(*outcome));
        }
    } else {
        return answer_detail::value_answer<K>(std::forward<R>(outcome));
    }
}

// Reads every argument in order; the first failure ends the reading.
template <class... A>
auto read_args(const Call& call, const A&... args)
    -> base::Result<std::tuple<typename decltype(args.read(call))::value_type...>> {
    const std::tuple<const A&...> specs{args...};
    std::tuple<std::optional<typename decltype(args.read(call))::value_type>...> values;
    std::string error;
    const bool read = [&]<size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            auto one = std::get<I>(specs).read(call);
            if (!one) {
                error = std::move(one.error());
                return false;
            }
            std::get<I>(values).emplace(std::move(*one));
            return true;
        }() && ...);
    }(std::index_sequence_for<A...>{});
    if (!read) return std::unexpected(std::move(error));
    return std::apply([](auto&... value) { return std::tuple{std::move(*value)...}; }, values);
}

// A row whose body takes the values of `args` in order.
template <AnswerKind K, class F, class... A>
Row row(std::string_view name, Mode mode, std::string_view join_context, F body, A... args) {
    Row made{name, mode, K, {ArgSpec{args.key, A::kind}...}, join_context, {}, {}};
    made.prepare = [body, args...](const Call& call) -> base::Result<Body> {
        auto values = read_args(call, args...);
        if (!values) return std::unexpected(std::move(values.error()));
        return Body([body, values = std::move(*values)]() mutable {
            return std::apply([&](auto&... value) { return to_answer<K>(body(std::move(value)...)); }, values);
        });
    };
    return made;
}

// A deferred row: the body takes the values of `args`, then a `done` callback it calls once with
// its outcome (a Result, answered as a row of kind K answers it).
template <AnswerKind K, class Outcome, class F, class... A>
Row deferred_row(std::string_view name, F body, A... args) {
    Row made{name, Mode::Deferred, K, {ArgSpec{args.key, A::kind}...}, "", {}, {}};
    made.prepare_deferred = [body, args...](const Call& call) -> base::Result<DeferredBody> {
        auto values = read_args(call, args...);
        if (!values) return std::unexpected(std::move(values.error()));
        return DeferredBody([body, values = std::move(*values)](Reply reply) mutable {
            std::function<void(Outcome)> done = [reply](Outcome outcome) { reply(to_answer<K>(std::move(outcome))); };
            std::apply([&](auto&... value) { body(std::move(value)..., std::move(done)); }, values);
        });
    };
    // The same reading for callers that only check arguments; such a body is never run.
    made.prepare = [read = made.prepare_deferred](const Call& call) -> base::Result<Body> {
        auto deferred = read(call);
        if (!deferred) return std::unexpected(std::move(deferred.error()));
        return Body([] { return platform::shell::Answer(platform::shell::ErrorAnswer{"deferred body run inline"}); });
    };
    return made;
}

}  // namespace dispatch
