/*
 * Reads a command's arguments out of its invocation's payload, which is a JSON value, raw bytes or
 * a body stream. member finds one key in a JSON object payload. The list and map readers convert a
 * found value strictly and stop at the first item that fails, returning that item's error
 * unchanged; the templates in the header add the key and command to it. raw_body and body_source
 * serve byte-taking commands, and body_source wraps whole bytes in a reader over its own copy so
 * both payload kinds are read as a stream.
 */
#include "dispatch/args.h"

#include <variant>

#include "base/json/read.h"

namespace dispatch {

namespace json = base::json;

std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(message);
    return text;
}

std::string state_not_managed(std::string_view command, std::string_view key) {
    std::string text = "state not managed for field `";
    text.append(key).append("` on command `").append(command);
    text.append("`. You must call `.manage()` before using this command");
    return text;
}

// A bytes payload has no keys, so asking it for one is an error, not an absent member. A payload
// that is not an object fails with the JSON library's type text.
base::Result<const json::Value*> member(const Call& call, std::string_view key) {
    const auto* value = std::get_if<json::Value>(&call.invocation.payload);
    if (value == nullptr)
        return base::fail("command ", call.command(), " expected a value for key ", key,
                          " but the IPC call used a bytes payload");
    const json::Object* object = value->object();
    if (object == nullptr) return base::fail(json::invalid_type(*value, "a map"));
    return json::find(*object, key);
}

namespace {

template <class T, class Reader>
base::Result<std::vector<T>> read_list(const json::Value& value, Reader reader) {
    const json::Array* array = value.array();
    if (array == nullptr) return base::fail(json::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(array->size());
    for (const auto& item : *array) {
        auto read = reader(item);
        if (!read) return std::unexpected(read.error());
        out.push_back(std::move(*read));
    }
    return out;
}

base::Result<uint8_t> read_byte(const json::Value& value) {
    const auto* integer = std::get_if<json::Integer>(&value.data);
    if (integer == nullptr) return base::fail(json::invalid_type(value, "u8"));
    // A negative zero passes as 0. Any other negative value, or a magnitude above 255, fails as an
    // invalid value; anything not held as an integer fails as an invalid type.
    if (integer->negative && integer->magnitude != 0) return base::fail(json::invalid_value(value, "u8"));
    if (integer->magnitude > 255) return base::fail(json::invalid_value(value, "u8"));
    return static_cast<uint8_t>(integer->magnitude);
}

}  // namespace

base::Result<std::vector<double>> read_f64_list(const json::Value& value) {
    return read_list<double>(value, json::read_f64);
}

base::Result<std::vector<std::string>> read_text_list(const json::Value& value) {
    return read_list<std::string>(value, json::read_string);
}

base::Result<std::vector<uint8_t>> read_byte_list(const json::Value& value) {
    return read_list<uint8_t>(value, read_byte);
}

base::Result<std::map<std::string, std::string>> read_text_map(const json::Value& value) {
    const json::Object* object = value.object();
    if (object == nullptr) return base::fail(json::invalid_type(value, "a map"));
    std::map<std::string, std::string> out;
    for (const auto& [key, item] : *object) {
        auto read = json::read_string(item);
        if (!read) return std::unexpected(read.error());
        // If the object holds a key twice, the later item's value wins.
        out.insert_or_assign(key, std::move(*read));
    }
    return out;
}

base::Result<std::string_view> raw_body(const Call& call) {
    const auto* bytes = std::get_if<platform::shell::Bytes>(&call.invocation.payload);
    if (bytes == nullptr) return base::fail(call.command(), ": expected raw body");
    return std::string_view(bytes->data);
}

namespace {

class WholeBody final : public platform::shell::BodySource {
public:
    explicit WholeBody(std::string bytes) : bytes_(std::move(bytes)) {}
    base::Result<std::size_t> read(std::span<char> into) override {
        // A read copies at most into.size() bytes. Once at_ reaches the end, substr yields an
        // empty view and each read returns 0. Example: 10 bytes read through a 4-byte span return
        // 4, 4, 2, then 0.
        const std::size_t n = std::string_view(bytes_).substr(at_).copy(into.data(), into.size());
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace

base::Result<std::shared_ptr<platform::shell::BodySource>> body_source(const Call& call) {
    if (const auto* stream = std::get_if<platform::shell::BodyStream>(&call.invocation.payload)) return stream->source;
    auto bytes = raw_body(call);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::make_shared<WholeBody>(std::string(*bytes));
}

const std::string* header(const Call& call, std::string_view name) { return call.invocation.header(name); }

}  // namespace dispatch
