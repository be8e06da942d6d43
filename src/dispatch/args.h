// Reading a command's arguments from its invocation. Each reader takes one key of the JSON payload
// (or an injected value) and is strict: numbers must be integers in range, booleans true or
// false, strings strings; the JSON library's lenient conversions never apply. A failure names
// the key and the command:
//   "invalid args `durationMs` for command `extract_audio_chunks_from_recording`: invalid value: …"
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "dispatch/host.h"
#include "platform/shell/invocation.h"

namespace dispatch {

// One call as its readers and body see it. Lives as long as the invocation it points into.
struct Call {
    const platform::shell::Invocation& invocation;
    Host& host;
    std::string_view command() const { return invocation.command; }
};

// The shell's texts for a call whose arguments cannot be read.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message);
std::string state_not_managed(std::string_view command, std::string_view key);

// The kinds an argument can have, as the command table lists them.
enum class Kind {
    Text, OptText, Bool, OptBool, U32, OptU32, I32, U64, F64List, TextList, Bytes, TextMap,
    Record, OptRecord, App, State,
};

// The member of the payload named `key`: null when absent; an error when the payload is raw bytes
// or not a JSON object.
base::Result<const base::json::Value*> member(const Call& call, std::string_view key);

// Value readers, one per kind; the message is the reader's, without the key and command.
base::Result<std::vector<double>> read_f64_list(const base::json::Value& value);
base::Result<std::vector<std::string>> read_text_list(const base::json::Value& value);
base::Result<std::vector<uint8_t>> read_byte_list(const base::json::Value& value);
base::Result<std::map<std::string, std::string>> read_text_map(const base::json::Value& value);

// A required member read by `reader`; missing, wrong or out of range fails with invalid_args.
template <class Reader>
auto read_arg(const Call& call, std::string_view key, Reader reader) -> decltype(reader(std::declval<const base::json::Value&>())) {
    auto found = member(call, key);
    if (!found) return std::unexpected(invalid_args(call.command(), key, found.error()));
    if (*found == nullptr)
        return std::unexpected(invalid_args(call.command(), key, "command " + std::string(call.command()) +
                                                                   " missing required key " + std::string(key)));
    auto read = reader(**found);
    if (!read) return std::unexpected(invalid_args(call.command(), key, read.error()));
    return read;
}

// An optional member: absent and null are none.
template <class Reader>
auto read_opt_arg(const Call& call, std::string_view key, Reader reader)
    -> base::Result<std::optional<typename decltype(reader(std::declval<const base::json::Value&>()))::value_type>> {
    using T = typename decltype(reader(std::declval<const base::json::Value&>()))::value_type;
    auto found = member(call, key);
    if (!found) return std::unexpected(invalid_args(call.command(), key, found.error()));
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto read = reader(**found);
    if (!read) return std::unexpected(invalid_args(call.command(), key, read.error()));
    return std::optional<T>(std::move(*read));
}

// Managed state of type T, or the state-not-managed text naming the parameter.
template <class T>
base::Result<std::shared_ptr<T>> read_state(const Call& call, std::string_view key) {
    auto held = call.host.state(typeid(T));
    if (!held) return std::unexpected(state_not_managed(call.command(), key));
    return std::static_pointer_cast<T>(std::move(held));
}

// The raw request body of a raw-body command; a JSON payload fails with "<command>: expected raw body".
base::Result<std::string_view> raw_body(const Call& call);
// The raw body of a command that streams it (Row::streams_body): the shell's stream, or bytes an
// invocation holds whole, read from a copy. A JSON payload fails as raw_body does.
base::Result<std::shared_ptr<platform::shell::BodySource>> body_source(const Call& call);
// A request header by its name (compared without case), or none.
const std::string* header(const Call& call, std::string_view name);

}  // namespace dispatch
