/*
 * Turns a shareable-content snapshot into what the front end lists. monitor_infos names each
 * display and marks the primary one, and capturable_window filters and describes one window.
 * capture_targets runs both over the snapshot, and the to_json overloads serialise each result as
 * an object or as an array of them.
 */
#include "capture/macos/targets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "base/utf8.h"
#include "capture/macos/geometry.h"

namespace capture::macos {

namespace json = base::json;
using platform::capture::Display;

// A window whose application identifier appears in this list is never listed; the match is exact
// and case-sensitive.
const std::array<std::string_view, 22> kDeniedBundleIds = {
    "com.apple.dock",
    "com.box.desktop",
    "com.apple.Spotlight",
    "com.apple.loginwindow",
    "com.microsoft.cortana",
    "com.google.GoogleDrive",
    "com.getdropbox.dropbox",
    "com.microsoft.OneDrive",
    "com.apple.controlcenter",
    "com.apple.WindowManager",
    "com.apple.systemuiserver",
    "com.apple.PasswordsHelper",
    "com.bitwarden.desktop.helper",
    "com.lastpass.LastPass.helper",
    "com.apple.notificationcenterui",
    "com.1password.1password-helper",
    "com.1password.1password-autofill",
    "com.agilebits.onepassword7-helper",
    "com.apple.wallpaper.WallpaperAgent",
    "com.apple.PasswordsAutoFillExtension",
    "com.dashlane.dashlanephonefinalmac.helper",
    "com.google.drivefs.finder",
};

namespace {

// A window narrower or shorter than 50 points after truncation is dropped. An untitled window must
// also reach 500 by 350 and be at most six times wider than it is tall.
constexpr uint32_t kMinSide = 50;
constexpr uint32_t kUntitledMinWidth = 500;
constexpr uint32_t kUntitledMinHeight = 350;
constexpr double kUntitledMaxAspect = 6.0;

// Whole points toward zero; negative sizes count as 0.
uint32_t truncated(double points) {
    // The negated comparison also sends NaN to 0, and values beyond the 32-bit range saturate
    // instead of wrapping.
    if (!(points > 0)) return 0;
    if (points >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(std::trunc(points));
}

bool is_denied(std::string_view identifier) {
    return std::find(kDeniedBundleIds.begin(), kDeniedBundleIds.end(), identifier) !=
           kDeniedBundleIds.end();
}

// Matches app names that contain the authentication helper marker, end in "Helper" or contain
// "Helper (".
bool looks_like_helper(std::string_view app_name) {
    return app_name.find("AuthenticationServicesHelper") != std::string_view::npos ||
           app_name.ends_with("Helper") || app_name.find("Helper (") != std::string_view::npos;
}

}  // namespace

std::vector<MonitorInfo> monitor_infos(const std::vector<Display>& displays) {
    std::vector<MonitorInfo> monitors;
    monitors.reserve(displays.size());
    for (size_t i = 0; i < displays.size(); ++i) {
        const Display& d = displays[i];
        // is_primary compares each id with the first display's, so the first listed display is
        // primary, as is any display sharing its id.
        monitors.push_back(MonitorInfo{
            .id = d.id,
            // The output's own name ("DP-1", "HDMI-A-1"), as the desktop's display settings show
            // it; by position only for a monitor the server leaves unnamed.
            .name = d.name.empty() ? "Display " + std::to_string(i + 1) : d.name,
            .x = d.x,
            .y = d.y,
            .width = d.width,
            .height = d.height,
            .scale_factor = display_scale(d),
            .is_primary = d.id == displays.front().id,
        });
    }
    return monitors;
}

std::optional<WindowInfo> capturable_window(const platform::capture::Window& window,
                                            const std::vector<Display>& displays) {
    // The filters run in a fixed order: layer, denied identifier, size, missing names, a '#' app
    // name, then the extra rules for untitled windows. The first check that fails drops the
    // window.
    if (window.layer != platform::capture::kNormalLayer) return std::nullopt;
    if (window.application && !window.application->identifier.empty() &&
        is_denied(window.application->identifier))
        return std::nullopt;
    const std::string& title = window.title;
    const std::string app_name = window.application ? window.application->name : "";
    const uint32_t width = truncated(window.frame.width);
    const uint32_t height = truncated(window.frame.height);
    // Example: a 49.9 x 300 frame truncates to 49 wide and is dropped.
    if (width < kMinSide || height < kMinSide) return std::nullopt;
    if (title.empty() && app_name.empty()) return std::nullopt;
    const std::string_view trimmed_app = base::utf8::trim(app_name);
    if (trimmed_app.starts_with("#")) return std::nullopt;
    // A title of only whitespace counts as untitled. Example: an untitled 3000 x 400 window has
    // aspect 7.5 and is dropped, while 1200 x 800 passes.
    if (base::utf8::trim(title).empty()) {
        if (looks_like_helper(trimmed_app)) return std::nullopt;
        if (width < kUntitledMinWidth || height < kUntitledMinHeight) return std::nullopt;
        if (double(width) / double(height) > kUntitledMaxAspect) return std::nullopt;
    }
    // This is the display holding the window's centre, or the first display when none holds it;
    // the id is 0 only when there are no displays.
    const Display* display =
        display_at(displays, window.frame.x + window.frame.width / 2,
                   window.frame.y + window.frame.height / 2);
    return WindowInfo{
        .id = window.id,
        .title = title,
        .app_name = app_name,
        .width = width,
        .height = height,
        .is_on_screen = window.on_screen,
        .display_id = display != nullptr ? display->id : 0,
    };
}

CaptureTargets capture_targets(const platform::capture::ShareableContent& content) {
    // Windows keep the snapshot's order, and rejected ones leave no gap.
    CaptureTargets targets{.monitors = monitor_infos(content.displays)};
    for (const auto& window : content.windows)
        if (auto info = capturable_window(window, content.displays))
            targets.windows.push_back(std::move(*info));
    return targets;
}

json::Value to_json(const MonitorInfo& m) {
    return json::Object{
        {"id", m.id},
        {"name", m.name},
        {"x", m.x},
        {"y", m.y},
        {"width", m.width},
        {"height", m.height},
        {"scale_factor", m.scale_factor},
        {"is_primary", m.is_primary},
    };
}

json::Value to_json(const WindowInfo& w) {
    return json::Object{
        {"id", w.id},
        {"title", w.title},
        {"app_name", w.app_name},
        {"width", w.width},
        {"height", w.height},
        {"is_on_screen", w.is_on_screen},
        {"display_id", w.display_id},
    };
}

json::Value to_json(const std::vector<MonitorInfo>& monitors) {
    json::Array array;
    for (const auto& m : monitors) array.push_back(to_json(m));
    return array;
}

json::Value to_json(const std::vector<WindowInfo>& windows) {
    json::Array array;
    for (const auto& w : windows) array.push_back(to_json(w));
    return array;
}

}  // namespace capture::macos
