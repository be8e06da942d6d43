// How a request of the program's own origin finds its file in the asset table and what the answer
// carries: the path fallbacks (so the front end's routes all load the one document), the content
// type, and for HTML the Content-Security-Policy with the document's script hashes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/asset_table.h"
#include "app_context/security_policy.h"
#include "platform/shell/shell.h"

namespace assets {

struct Served {
    std::string key;  // the entry that answered
    std::vector<std::uint8_t> bytes;
    std::string content_type;
    std::optional<std::string> content_security_policy;  // HTML only
};

// The entry a request path answers with: the path without query and fragment and without one
// leading "/" ("" is "index.html"), then that path + ".html", + "/index.html", then
// "/index.html". Nothing when none of them has an entry that decodes.
std::optional<Served> serve(const app_context::AssetTable& table, std::string_view request_path,
                            const app_context::SecurityPolicy& policy);

// Images known by their signature first (PNG, WebP, JPEG, GIF), then the key's extension ("html",
// "js", "css", "svg"; an ".svg" key is never judged by its content), else
// "application/octet-stream".
std::string content_type_of(std::string_view key, std::span<const std::uint8_t> bytes);

// The shell's app-content lookup over the table, serving under `policy`.
platform::shell::AssetLookup shell_lookup(std::shared_ptr<const app_context::AssetTable> table,
                                          app_context::SecurityPolicy policy);

}  // namespace assets
