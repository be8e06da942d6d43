/*
 * Resolves a request path to an entry of the asset table and builds the answer. path_of strips the
 * query, the fragment and one leading slash, then serve tries candidate keys in a fixed order and
 * takes the first one the table returns. content_type_of picks the type by image signature first,
 * then by extension. HTML answers also get a Content-Security-Policy whose script-src carries the
 * table's hashes for that key. shell_lookup wraps serve in a closure that holds the shared table
 * and its own copy of the policy.
 */
#include "assets/serving.h"

#include <array>
#include <utility>

namespace assets {
namespace {

// False when the buffer is too short, so a signature can be tested at any offset without reading
// past the end; a 10-byte buffer cannot match a 4-byte signature at offset 8.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view signature) {
    if (bytes.size() < at + signature.size()) return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (bytes[at + i] != std::uint8_t(signature[i])) return false;
    return true;
}

std::optional<std::string_view> signature_type(std::span<const std::uint8_t> bytes) {
    if (starts_with_bytes(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    // WebP takes two checks, the container tag at 0 and the format tag at 8, with the container's
    // size field between them.
    if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "image/webp";
    if (starts_with_bytes(bytes, 0, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with_bytes(bytes, 0, "GIF87a") || starts_with_bytes(bytes, 0, "GIF89a")) return "image/gif";
    return std::nullopt;
}

// Empty when there is no dot or the last dot lies in a folder name: "/a.b/c" gives "" and
// "/a/c.js" gives "js". The text is returned as is, so its case must match the table.
std::string_view extension_of(std::string_view key) {
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return key.substr(dot + 1);
}

// Cuts at the first '?' or '#', then drops one leading '/': "/docs/?x=1" gives "docs/".
std::string_view path_of(std::string_view request_path) {
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.starts_with('/')) request_path.remove_prefix(1);
    return request_path;
}

}  // namespace

std::string content_type_of(std::string_view key, std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kByExtension{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
    }};
    const std::string_view extension = extension_of(key);
    // An ".svg" key is decided by its extension alone. For any other key a recognised signature
    // wins, so PNG bytes under a ".js" key are served as image/png.
    if (extension != "svg")
        if (auto type = signature_type(bytes)) return std::string(*type);
    for (auto& [ext, type] : kByExtension)
        if (ext == extension) return std::string(type);
    return "application/octet-stream";
}

std::optional<Served> serve(const app_context::AssetTable& table, std::string_view request_path,
                            const app_context::SecurityPolicy& policy) {
    const std::string path(path_of(request_path));
    std::vector<std::string> candidates;
    if (path.empty()) {
        candidates = {"/index.html"};
    } else {
        // "docs/" looks for "/docs/index.html", not "/docs//index.html".
        const std::string folder = path.ends_with('/') ? path : path + "/";
        // For "docs" the candidates are "/docs", "/docs.html", "/docs/index.html", then
        // "/index.html", so an unknown route still falls back to the root document.
        candidates = {"/" + path, "/" + path + ".html", "/" + folder + "index.html", "/index.html"};
    }
    for (auto& key : candidates) {
        auto bytes = table.get(key);
        // A key the table cannot give is skipped, and the next candidate is tried.
        if (!bytes) continue;
        Served served{.key = key, .bytes = std::move(*bytes)};
        served.content_type = content_type_of(key, served.bytes);
        // Only HTML gets a policy, and its script-src is extended with the hashes stored for the
        // candidate that answered, not for the request path.
        if (served.content_type == "text/html")
            served.content_security_policy =
                app_context::header_value(app_context::with_sources(policy, "script-src", table.script_hashes(key)));
        return served;
    }
    return std::nullopt;
}

platform::shell::AssetLookup shell_lookup(std::shared_ptr<const app_context::AssetTable> table,
                                          app_context::SecurityPolicy policy) {
    return [table = std::move(table), policy = std::move(policy)](std::string_view key)
               -> std::optional<platform::shell::Asset> {
        auto served = serve(*table, key, policy);
        if (!served) return std::nullopt;
        // The shell takes the bytes as a std::string, so they are copied out of the vector; the
        // type and the policy are moved out of the Served, which is dropped afterwards.
        return platform::shell::Asset{.bytes = std::string(served->bytes.begin(), served->bytes.end()),
                                      .content_type = std::move(served->content_type),
                                      .content_security_policy = std::move(served->content_security_policy)};
    };
}

}  // namespace assets
