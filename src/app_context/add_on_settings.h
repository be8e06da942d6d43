// Settings of the shell's add-ons: the deep-link scheme the program answers
// and where and how the updater finds and verifies updates.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/settings.h"
#include "base/json/value.h"
#include "base/result.h"

namespace app_context {

// Add-on name -> its JSON settings.
struct AddOnSettings {
    std::map<std::string, base::json::Value, std::less<>> entries;
};

// "deep-link": {"desktop": {"schemes": ["mivor"]}, "mobile": []}
// "updater": {"active": true, "endpoints": [backend + kUpdaterPath],
//             "pubkey": the update public key, "windows": {"installMode": "passive"}}
AddOnSettings builtin_add_on_settings(const ContextSettings& settings);

// The scheme of the program's links ("mivor://…").
inline constexpr const char* kDeepLinkScheme = "mivor";
// Appended to the backend origin; the updater fills the three placeholders
// with the system, the processor architecture and the running version.
inline constexpr const char* kUpdaterPath = "/updater/{{target}}/{{arch}}/{{current_version}}";

// The desktop schemes of the "deep-link" entry.
[[nodiscard]] base::Result<std::vector<std::string>> deep_link_schemes(const AddOnSettings& settings);

struct UpdaterSettings {
    bool active = false;
    std::vector<std::string> endpoints;
    std::string pubkey;
};
// The "updater" entry, read strictly ("missing field `pubkey`", …).
[[nodiscard]] base::Result<UpdaterSettings> updater_settings(const AddOnSettings& settings);

}  // namespace app_context
