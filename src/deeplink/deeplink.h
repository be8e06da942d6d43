// Links of the program's own scheme, "mivor://…": opened by the desktop with the program and
// given to a second launch, handed to the web front end as "mivor:deeplink" with the main window
// brought forward.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace deeplink {

inline constexpr std::string_view kScheme = "mivor://";
inline constexpr std::string_view kEvent = "mivor:deeplink";
// The longest link handed on. Links come on a command line (where one argument holds 128 KiB at
// most) or over D-Bus (which carries far more): a longer one is logged by its size and dropped.
inline constexpr std::size_t kMaxLinkBytes = std::size_t(64) << 10;

// What a dispatched link does to the program.
struct Services {
    std::function<base::Status(std::string_view event, const base::json::Value& payload)> emit;
    std::function<base::Status()> show_main;  // with focus
    std::ostream* err = nullptr;               // standard error when null
};

// The text form a URL parser gives: the scheme in lower case, the rest unchanged. None when the
// text is no absolute URL (no scheme before a ':').
std::optional<std::string> normalized_url(std::string_view text);

// Emits {"url": link} and shows the main window for a "mivor://" link of at most kMaxLinkBytes;
// anything else is logged and ignored. Never fails.
void dispatch_url(const Services& services, std::string_view link);

// Links the desktop opened with the program (its own command line at start, or the desktop's
// D-Bus activation later): each one dispatched in order in its normalized form; text that is no
// URL is skipped.
void on_opened(const Services& services, const std::vector<std::string>& uris);

// A second launch's arguments (the first, its program path, is never looked at): the first
// "mivor://" argument, compared as given, is dispatched; the main window shows in every case.
void on_second_launch(const Services& services, const std::vector<std::string>& args);

}  // namespace deeplink
