// One call through the command channel: the page POSTs to ipc://localhost/<command> with a JSON
// body or raw bytes plus headers; the native side answers once, from any thread, with JSON, raw
// bytes or an error text.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/fd.h"
#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/types.h"

namespace platform::shell {

// Raw request or answer bytes, never JSON-encoded.
struct Bytes {
    std::string data;
};

// The most bytes a raw body may hold, whether it is read whole or streamed to its command.
inline constexpr std::size_t kMaxRawBody = std::size_t(500) << 20;
// "the body of command <name> is larger than 500 MiB"
std::string raw_body_too_large(std::string_view command);

// A raw body its command reads itself, piece by piece, as the page's bytes are read: for commands
// whose bodies are too large to hold (the shell hands the call over before reading a byte). A read
// blocks, so it belongs on a worker thread, never the main thread. One reader at a time.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Fills the start of `into`: how many bytes (0 at the end), or the failure that ends the body
    // (raw_body_too_large once it holds more than kMaxRawBody bytes).
    virtual base::Result<std::size_t> read(std::span<char> into) = 0;
};
struct BodyStream {
    std::shared_ptr<BodySource> source;
};

using Payload = std::variant<base::json::Value, Bytes, BodyStream>;

// JSON answers are sent as their compact text; an error becomes a JSON string with an error status.
struct JsonAnswer {
    std::string text;
};
struct ErrorAnswer {
    std::string message;
};
// JSON text already written to a file (an unnamed one in the program's private folder), sent to the
// page from the file as it is read: an answer of any size costs the program a small buffer, never
// the whole text. Read from the file's start.
struct JsonFile {
    std::shared_ptr<base::Fd> file;
};
using Answer = std::variant<JsonAnswer, Bytes, ErrorAnswer, JsonFile>;

JsonAnswer json_answer(const base::json::Value& value);

// Finishes a call exactly once. Thread-safe: any thread may resolve; later resolves change nothing.
// The answer is handed to the main thread, which finishes the request. A resolver dropped by every
// holder without an answer finishes the call with "command <name> was dropped without an answer".
class Resolver {
public:
    using Finish = std::function<void(Answer)>;
    Resolver() = default;
    Resolver(std::string command, Finish finish);

    void resolve(Answer answer) const;
    void json(const base::json::Value& value) const { resolve(json_answer(value)); }
    void bytes(std::string data) const { resolve(Bytes{std::move(data)}); }
    void error(std::string message) const { resolve(ErrorAnswer{std::move(message)}); }
    bool resolved() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Header {
    std::string name;  // lower case
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

struct Invocation {
    std::string command;
    Payload payload;
    std::vector<Header> headers;
    Caller caller;
    Resolver resolver;

    // The value of a header (names compare without case), or none.
    const std::string* header(std::string_view name) const;
    // The JSON payload, or an empty object when the body was raw bytes.
    const base::json::Value& args() const;
};

// The program's dispatch of its own commands. Answers false, leaving the invocation untouched, when
// it does not know the name; the shell then answers "Command <name> not found".
using Dispatch = std::function<bool(Invocation&)>;

// The access check for "plugin:" command keys; true lets the call through.
struct AccessRequest {
    std::string command_key;
    Caller caller;
};
using AccessCheck = std::function<bool(const AccessRequest&)>;

}  // namespace platform::shell
