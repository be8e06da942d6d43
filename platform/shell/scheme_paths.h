// What the custom schemes make of a request's path, free of WebKit so it can be tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::shell {

// "%2Fhome%2Fa%20b" -> "/home/a b". Malformed escapes stay as written.
std::string percent_decode(std::string_view text);

// The app-content key of a request path: one leading "/" kept, "" and "/" mean "/index.html".
// The query and fragment are not part of the path WebKit hands over.
std::string app_content_key(std::string_view path);

// The file an asset request names, canonical: the request path percent-decoded (a whole path
// encoded into one component, or plain segments), made absolute, "..", "." and symbolic links
// resolved as far as the path exists. Fails for an empty or relative path.
base::Result<std::string> canonical_asset_path(std::string_view request_path);

// The command a channel request names: the path without its leading "/", percent-decoded.
std::string ipc_command(std::string_view path);

// The content type of a served file, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace platform::shell
