/*
 * Serializes Value trees to JSON text. The recursive write visits each variant, handing strings
 * and floats to nlohmann and integers to to_decimal. to_compact and to_pretty differ only in
 * indent, where -1 means no line breaks or spaces. f32 turns a float into the double of its
 * shortest decimal text.
 */
#include "base/json/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace base::json {
namespace {

void write_string(std::string& out, const std::string& s) {
    // The replace handler substitutes invalid UTF-8 instead of throwing; ensure_ascii false keeps
    // non-ASCII characters as raw UTF-8.
    out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_float(std::string& out, double d) {
    // Shortest text that reads back to the same double; integral values keep ".0".
    out += nlohmann::json(d).dump();
}

}  // namespace

Value f32(float value) {
    if (!std::isfinite(value)) return nullptr;
    // The last byte is kept free so the NUL always fits after the shortest float text that
    // to_chars writes.
    char text[64] = {};
    const auto done = std::to_chars(text, text + sizeof text - 1, value);
    *done.ptr = '\0';
    // Reading the float's shortest text as a double gives 0.1 for 0.1f, rather than the widened
    // 0.10000000149011612.
    return std::strtod(text, nullptr);
}

namespace {

void write(std::string& out, const Value& value, int indent, int depth) {
    // Elements sit at depth + 1 and the closing bracket at depth, so pretty {"a":[1]} becomes {,
    // "a": [ at two spaces, 1 at four, ] at two, then }, each on its own line.
    const auto newline = [&](int level) {
        if (indent < 0) return;
        out += '\n';
        out.append(std::size_t(indent * level), ' ');
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) out += "null";
            else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
            else if constexpr (std::is_same_v<T, Integer>) out += to_decimal(v);
            else if constexpr (std::is_same_v<T, double>) write_float(out, v);
            else if constexpr (std::is_same_v<T, std::string>) write_string(out, v);
            else if constexpr (std::is_same_v<T, Array>) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    newline(depth + 1);
                    write(out, v[i], indent, depth + 1);
                }
                // An empty container gets no line break and prints as [] or {}.
                if (!v.empty()) newline(depth);
                out += ']';
            } else {
                out += '{';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    newline(depth + 1);
                    write_string(out, v[i].key);
                    out += indent < 0 ? ":" : ": ";
                    write(out, v[i].value, indent, depth + 1);
                }
                if (!v.empty()) newline(depth);
                out += '}';
            }
        },
        value.data);
}

}  // namespace

std::string to_decimal(const Integer& integer) {
    std::string digits;
    u128 n = integer.magnitude;
    // The do-while makes zero print "0"; digits come out least-significant first and are reversed
    // at the end.
    do {
        digits += char('0' + int(n % 10));
        n /= 10;
    } while (n != 0);
    // The minus is appended before the reversal so it ends up in front; a negative zero prints as
    // "0".
    if (integer.negative && integer.magnitude != 0) digits += '-';
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string to_compact(const Value& value) {
    std::string out;
    write(out, value, -1, 0);
    return out;
}

std::string to_pretty(const Value& value) {
    std::string out;
    write(out, value, 2, 0);
    return out;
}

}  // namespace base::json
