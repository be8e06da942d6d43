#include "base/log_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/utf8.h"

namespace base {
namespace {

constexpr std::size_t kTokenLength = 16;
constexpr std::size_t kMaxUrlScalars = 512;

void append_escape(std::string& out, const char* format, unsigned value) {
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// The words of a path ("auth", "callback", "sign-in", "settings") are short and lowercase. A
// segment as long as a token, or with a digit, a capital letter or an escaped byte in it, may be
// an id, a code or a token of any length ("tok-SECRET15chr", "123456", "abc123").
bool may_be_secret(std::string_view segment) {
    if (segment.size() >= kTokenLength) return true;
    return std::ranges::any_of(segment, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '%'; });
}

// The path with every segment that may be a secret replaced.
std::string redact_segments(std::string_view path) {
    std::string out;
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        out += may_be_secret(segment) ? std::string_view("…") : segment;
        if (slash == std::string_view::npos) return out;
        out += '/';
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

std::string log_escaped(std::string_view text) {
    const std::string valid = utf8::lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte == '\n') out += "\\n";
        else if (byte == '\r') out += "\\r";
        else if (byte == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) append_escape(out, "\\x%02x", byte);
        // C1 controls are U+0080..U+009F: 0xC2 0x80..0x9F.
        else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            append_escape(out, "\\u%04x", static_cast<unsigned char>(valid[++i]));
        }
        // U+2028 and U+2029 end a line for many readers: 0xE2 0x80 0xA8 / 0xA9.
        else if (byte == 0xE2 && valid.compare(i + 1, 1, "\x80") == 0 && i + 2 < valid.size() &&
                 (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
            append_escape(out, "\\u%04x", valid[i + 2] == '\xA8' ? 0x2028u : 0x2029u);
            i += 2;
        } else {
            out += valid[i];
        }
    }
    return out;
}

std::string log_url(std::string_view url) {
    std::string_view rest = url;
    std::string out;
    // The scheme and "//" stay; the authority loses everything up to its last '@'.
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos &&
                                                  rest.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
        out += rest.substr(0, colon + 1);
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        out += "//";
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        const std::string_view authority = rest.substr(0, end);
        const std::size_t at = authority.rfind('@');
        // The host of a deep link is the app's own word ("auth", "recording") or may carry what
        // a path segment may: it is judged as one.
        out += redact_segments(at == std::string_view::npos ? authority : authority.substr(at + 1));
        rest.remove_prefix(authority.size());
    }
    const std::size_t cut = rest.find_first_of("?#");
    out += redact_segments(rest.substr(0, cut));
    out = utf8::clip(out, kMaxUrlScalars);
    if (cut != std::string_view::npos) (out += rest[cut]) += "…";
    return log_escaped(out);
}

}  // namespace base

namespace base {

void write_log_line(std::ostream& out, std::string_view line) {
    out << log_escaped(line) + "\n" << std::flush;
}

void write_log_line(std::string_view line) {
    const std::string text = log_escaped(line) + "\n";
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(size_t(n));
    }
}

}  // namespace base
