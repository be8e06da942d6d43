// Matching of the simple patterns the access tables use: window labels
// ("region-overlay-*") and URLs ("https://*").
#pragma once

#include <string_view>

namespace app_context {

// True when `text` matches `pattern` as a whole, where "*" matches any run of
// characters (none included) and every other character stands for itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace app_context
