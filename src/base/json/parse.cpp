#include "base/json/parse.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace base::json {
namespace {

constexpr std::size_t kMaxDepth = 128;

// Reads an integer literal exactly; nullopt when it is not one or does not fit.
std::optional<Integer> exact_integer(std::string_view raw) {
    Integer out;
    std::size_t i = 0;
    if (i < raw.size() && raw[i] == '-') out.negative = true, ++i;
    if (i == raw.size()) return std::nullopt;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c < '0' || c > '9') return std::nullopt;
        const u128 digit = u128(c - '0');
        if (out.magnitude > (~u128(0) - digit) / 10) return std::nullopt;
        out.magnitude = out.magnitude * 10 + digit;
    }
    // A negative literal must fit a signed 128-bit integer.
    if (out.negative && out.magnitude > (u128(1) << 127)) return std::nullopt;
    if (out.magnitude == 0) out.negative = false;
    return out;
}

// The library's error cut to where and what went wrong: the token it echoes after "; last
// read: " is the document's own text (a token, a password in a file being read) and goes, with
// everything after it.
std::string position_and_kind(std::string_view what) {
    if (const auto at = what.find("; last read: "); at != std::string_view::npos) what = what.substr(0, at);
    return utf8::clip(what, 256);
}

// Builds the document without recursion: each open container is a frame.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<Value> root;
    std::string error;

    bool null() override { return put(Value(nullptr)); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
    bool number_float(number_float_t v, const string_t& raw) override {
        if (auto exact = exact_integer(raw)) return put(Value(*exact));
        return put(Value(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t&) override { return fail_with("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Value(Object{})); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string_view what = ex.what();
        if (const auto at = what.find("] "); at != std::string_view::npos) what.remove_prefix(at + 2);
        return fail_with(position_and_kind(what));
    }

private:
    std::vector<Value> stack_;       // open containers
    std::vector<std::string> keys_;  // pending key of each open container

    bool fail_with(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
    bool open(Value container) {
        if (stack_.size() >= kMaxDepth) return fail_with("recursion limit exceeded");
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }
    bool put(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        if (auto* object = std::get_if<Object>(&stack_.back().data))
            object->push_back(Member{std::move(keys_.back()), std::move(v)});
        else
            std::get<Array>(stack_.back().data).push_back(std::move(v));
        return true;
    }
};

}  // namespace

Result<Value> parse(std::string_view text) {
    Builder builder;
    const bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !builder.root) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
    // The library reads a NUL byte as the end of the input; nothing but whitespace may follow
    // the value, and a NUL is not whitespace (inside a string the library refuses it already).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return fail("syntax error at byte ", std::to_string(nul + 1),
                    ": only whitespace may follow the value; expected end of input");
    return std::move(*builder.root);
}

const Value* find(const Object& object, std::string_view key) {
    for (const Member& m : object)
        if (m.key == key) return &m.value;
    return nullptr;
}

}  // namespace base::json
