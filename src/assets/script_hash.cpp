/*
 * Computes the quoted "'sha256-…'" hash sources the bundle records. sha256_source turns bytes into
 * that form with standard Base64. inline_scripts scans raw HTML text for script elements and skips
 * comments, elements whose names only begin with "script", and scripts carrying a src attribute.
 * read_start_tag walks a start tag only far enough to learn its attribute names and where it ends.
 * Each script body is hashed after its line ends are turned into LF.
 */
#include "assets/script_hash.h"

#include <cctype>

#include "platform/crypto/sha256.h"

namespace assets {
namespace {

char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Case-insensitive search for an ASCII word.
std::size_t find_word(std::string_view text, std::string_view word, std::size_t from) {
    // Only the text side is lowered, so `word` must be given in lower case; e.g. "<SCRIPT" matches
    // "<script".
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && lower(text[i + j]) == word[j]) ++j;
        if (j == word.size()) return i;
    }
    return std::string_view::npos;
}

// A start tag's attributes from just after its name: each name (lower case), and where the tag ends
// (just after its ">"), or npos when it never does.
struct StartTag {
    std::vector<std::string> attributes;
    std::size_t end = std::string_view::npos;
};

StartTag read_start_tag(std::string_view html, std::size_t at) {
    StartTag tag;
    while (at < html.size()) {
        while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
        if (at >= html.size()) break;
        if (html[at] == '>') {
            tag.end = at + 1;
            break;
        }
        std::string name;
        // A name stops at a space, ">", "=", or a "/" after its first character; the value is
        // skipped only to find where the next attribute begins.
        while (at < html.size() && !is_space(html[at]) && html[at] != '>' && html[at] != '=' &&
               !(html[at] == '/' && !name.empty()))
            name.push_back(lower(html[at++]));
        if (name.empty()) name.push_back(lower(html[at++]));  // a stray "=" reads as a name, as browsers do
        tag.attributes.push_back(std::move(name));
        while (at < html.size() && is_space(html[at])) ++at;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && is_space(html[at])) ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at];
                const auto close = html.find(quote, at + 1);
                // An unterminated quote consumes the rest of the text, so the tag gets no end and
                // the caller stops scanning.
                at = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
            }
        }
    }
    return tag;
}

std::string with_lf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // CR LF and a lone CR each become one LF; e.g. "a\r\nb\rc" becomes "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string base64(std::span<const unsigned char> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // E.g. a 32-byte digest reserves (34 / 3) * 4 = 44 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (n > 1) group |= std::uint32_t(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

base::Result<std::string> sha256_source(std::string_view bytes) {
    auto digest = platform::crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!digest) return std::unexpected(digest.error());
    return "'sha256-" + base64(*digest) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while (at < html.size()) {
        const auto comment = html.find("<!--", at);
        auto open = find_word(html, "<script", at);
        // A comment before the next script is skipped to its "-->", so script tags inside comments
        // are not hashed; an unclosed comment ends the scan.
        if (comment != std::string_view::npos && (open == std::string_view::npos || comment < open)) {
            const auto close = html.find("-->", comment + 4);
            if (close == std::string_view::npos) break;
            at = close + 3;
            continue;
        }
        if (open == std::string_view::npos) break;
        // 7 is the length of "<script".
        const std::size_t after_name = open + 7;
        if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
            html[after_name] != '/') {
            at = after_name;  // "<scripts", "<script-x": another element
            continue;
        }
        StartTag tag = read_start_tag(html, after_name);
        // A start tag that never ends stops the scan and adds no script.
        if (tag.end == std::string_view::npos) break;
        const auto close = find_word(html, "</script", tag.end);
        // Without a closing tag, the body runs to the end of the text.
        const std::size_t body_end = close == std::string_view::npos ? html.size() : close;
        bool external = false;
        for (auto& name : tag.attributes) external = external || name == "src";
        // A browser runs no check for an empty script, so it needs no hash.
        if (!external && body_end > tag.end) scripts.push_back(with_lf_line_ends(html.substr(tag.end, body_end - tag.end)));
        // The next search begins at the closing tag, which matches neither "<!--" nor "<script".
        at = body_end;
    }
    return scripts;
}

}  // namespace assets
