/*
 * Finds a user folder in three steps. First it parses user-dirs.dirs from the configuration
 * folder, then it tries the XDG_<NAME>_DIR environment variable, then it joins the fallback to the
 * home folder. Parsing keeps lines of the form key="value" whose value starts with $HOME or a
 * slash, and a later such line replaces an earlier one.
 */
#include "base/user_dirs.h"

#include <cstdlib>
#include <string>

#include "base/dirs.h"
#include "base/files.h"

namespace base {
namespace {

// A carriage return is trimmed only at the end, so files with CRLF line ends still match.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A double-quoted shell word: the text inside, with "\x" read as "x"; none when not quoted.
std::optional<std::string> unquote(std::string_view word) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') return std::nullopt;
    word = word.substr(1, word.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // A lone trailing backslash is kept; the word "a\"b" becomes a"b.
        if (word[i] == '\\' && i + 1 < word.size()) ++i;
        out += word[i];
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> user_dir_from_file(std::string_view text, std::string_view name,
                                                        const std::filesystem::path& home) {
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim_blanks(text.substr(0, end));
        // With no newline left, this last line ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(key)) continue;
        auto value = unquote(trim_blanks(line.substr(key.size())));
        if (!value) continue;
        // Only "$HOME/…" and absolute paths are allowed; the last line that sets it wins.
        if (value->starts_with("$HOME")) {
            // $HOME/Videos leaves rest /Videos and gives home/Videos; $HOMEX is skipped because
            // rest lacks the slash.
            std::string rest = value->substr(5);
            if (!rest.empty() && rest.front() != '/') continue;
            found = rest.empty() || rest == "/" ? home : home / rest.substr(1);
        } else if (value->starts_with('/')) {
            found = std::filesystem::path(*value);
        }
    }
    return found;
}

Result<std::filesystem::path> xdg_user_dir(std::string_view name, std::string_view fallback) {
    const auto home = home_dir();
    if (home) {
        // Any failure on the way (no home, no configuration folder, unreadable file, no matching
        // line) falls through to the environment.
        if (auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config")) {
            if (auto text = read_regular_file(*config / "user-dirs.dirs", kStateFileCap))
                if (auto dir = user_dir_from_file(*text, name, *home)) return *dir;
        }
    }
    const std::string variable = "XDG_" + std::string(name) + "_DIR";
    // A relative or empty variable is ignored and falls through to the home fallback.
    if (const char* value = std::getenv(variable.c_str()); value && value[0] == '/') return std::filesystem::path(value);
    if (!home) return fail("neither ", variable, " nor HOME names an absolute directory");
    return *home / fallback;
}

}  // namespace base
