/*
 * Turns custom-scheme request paths into app-content keys, canonical asset file paths, channel
 * command names and content types. Asset paths and command names both go through percent_decode.
 * hex_value gives -1 for a non-hex character, so a malformed escape is copied as written.
 */
#include "platform/shell/scheme_paths.h"

#include <array>
#include <filesystem>
#include <utility>

namespace platform::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size keeps both hex digits inside the text: "%41" decodes to "A", while "a%2" is
        // copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(char(high * 16 + low));
                // Skips the two digits, and the loop's ++i then moves past the escape.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string app_content_key(std::string_view path) {
    while (path.starts_with("/")) path.remove_prefix(1);
    if (path.empty()) return "/index.html";
    return "/" + std::string(path);
}

base::Result<std::string> canonical_asset_path(std::string_view request_path) {
    std::string_view encoded = request_path;
    // Only one slash is removed before decoding. "/%2Fhome" decodes to "/home" and "/home/x" to
    // "home/x", and either way a single leading "/" is restored below.
    if (encoded.starts_with('/')) encoded.remove_prefix(1);
    std::string decoded = percent_decode(encoded);
    if (decoded.empty()) return base::fail("empty asset path");
    if (!decoded.starts_with('/')) decoded.insert(decoded.begin(), '/');
    // "%00" decodes to a NUL byte, which no file name can hold.
    if (decoded.find('\0') != std::string::npos) return base::fail("asset path holds a NUL byte");
    std::error_code error;
    // weakly_canonical resolves links and ".." through every part that exists and normalises the rest,
    // so a path climbing out of the scope through a link or ".." shows where it really lands.
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(decoded), error);
    if (error) return base::fail("resolve asset path: ", error.message());
    return canonical.lexically_normal().string();
}

std::string ipc_command(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return percent_decode(path);
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
        {".html", "text/html"},     {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},       {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},      {".webp", "image/webp"},       {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},    {".gif", "image/gif"},         {".ico", "image/x-icon"},
        {".mp4", "video/mp4"},      {".mov", "video/quicktime"},   {".webm", "video/webm"},
        {".m4a", "audio/mp4"},      {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
        {".woff2", "font/woff2"},   {".txt", "text/plain"},
    }};
    // rfind takes the last dot, so "a.tar.woff2" matches ".woff2". Lowercasing makes "PHOTO.JPG"
    // give "image/jpeg", and a name with no dot or an unknown extension gets octet-stream.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension(path.substr(dot));
    for (auto& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (auto& [ext, type] : types)
        if (ext == extension) return type;
    return "application/octet-stream";
}

}  // namespace platform::shell
