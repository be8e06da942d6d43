/*
 * Checks download links against the web host's "/v/" paths, cleans proposed names for downloads
 * and exports, and finds an unused path in a folder. The link check drops the query, splits what
 * follows the prefix on "/" and accepts two shapes of pieces. Both cleaners walk the name byte by
 * byte. free_download_path probes each candidate with lstat, so a dangling link also counts as
 * taken.
 */
#include "backend/download_names.h"

#include <sys/stat.h>

#include <vector>

#include "base/utf8.h"

namespace backend {
namespace {

constexpr std::string_view kInvalidFilename = "invalid filename";

// Empty pieces are kept: "id/download/" splits into "id", "download" and "", so it has three parts
// and matches neither accepted shape.
std::vector<std::string_view> split(std::string_view text, char mark) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(mark);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Whether anything exists at the path, a dangling link included.
bool entry_exists(const std::filesystem::path& path) {
    struct stat info;
    // lstat does not follow a link, so a link whose target is gone still reports an entry and its
    // name is not reused.
    return ::lstat(path.c_str(), &info) == 0;
}

// Bytes of the form 10xxxxxx are the second and later bytes of a multi-byte UTF-8 character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

base::Status validate_mivo_download_url(std::string_view url, std::string_view web_host, std::string_view scheme) {
    const std::string prefix = std::string(scheme) + "://" + std::string(web_host) + "/v/";
    if (web_host.empty() || !url.starts_with(prefix)) return base::fail("invalid download URL");
    std::string_view path = url.substr(prefix.size());
    // "abc/download?x=1" becomes "abc/download" before splitting.
    path = path.substr(0, path.find('?'));
    const auto s = split(path, '/');
    const bool plain = s.size() == 2 && !s[0].empty() && s[1] == "download";
    const bool version = s.size() == 4 && !s[0].empty() && s[1] == "versions" && !s[2].empty() && s[3] == "download";
    if (!plain && !version) return base::fail("invalid download URL");
    return {};
}

base::Result<std::string> sanitize_download_filename(std::string_view proposed) {
    constexpr std::string_view kReplaced = "\\/:*?\"<>|";
    std::string cleaned;
    for (std::size_t i = 0; i < proposed.size(); ++i) {
        const auto b = static_cast<unsigned char>(proposed[i]);
        // C0 control bytes and DEL are dropped, not replaced.
        if (b < 0x20 || b == 0x7F) continue;
        // U+0080 to U+009F: the two bytes C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < proposed.size()) {
            const auto next = static_cast<unsigned char>(proposed[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        // Every other byte, including those of non-ASCII UTF-8 characters, is kept as it is.
        cleaned += kReplaced.find(char(b)) != std::string_view::npos ? '_' : char(b);
    }
    // Blanks are trimmed first and dots stripped after, so " ..clip.mov.. " becomes "clip.mov".
    std::string_view name = base::utf8::trim(cleaned);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty()) return base::fail(kInvalidFilename);
    return std::string(name);
}

base::Result<std::string> export_file_name(std::string_view proposed) {
    std::string name;
    for (char c : proposed) {
        // The lead byte of a multi-byte character fails every test below and becomes "_", so "é"
        // (two bytes) yields a single "_".
        if (is_continuation(c)) continue;  // one "_" per character, however many bytes it has
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '-';
        name += kept ? c : '_';
    }
    // A leading dot would hide the file, or name one of the shell's or a tool's own files.
    if (name.empty() || name.front() == '.') return base::fail(kInvalidFilename);
    return name;
}

std::optional<std::filesystem::path> free_download_path(const std::filesystem::path& dir, std::string_view name) {
    auto first = dir / std::string(name);
    if (!entry_exists(first)) return first;
    // The extension starts at the last dot: "clip.tar.gz" gives "clip.tar (1).gz", and a name
    // without a dot gives "name (1)".
    const auto dot = name.rfind('.');
    const std::string stem(name.substr(0, dot));
    const std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
    // Candidates are probed in order, so the first gap wins: with "a.mov" and "a (1).mov" taken,
    // the answer is "a (2).mov".
    for (int n = 1; n <= 999; ++n) {
        auto numbered = dir / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!entry_exists(numbered)) return numbered;
    }
    return std::nullopt;
}

}  // namespace backend
