#include "lib/fire_capture.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/log_text.h"
#include "base/json/write.h"
#include "base/seam.h"
#include "base/utf8.h"
#include "lib/main_page.h"
#include "main_visibility/main_visibility.h"

namespace lib {
namespace {

// Captures that need the main window in front: the front end opens a view of its own for them.
constexpr std::array<std::string_view, 5> kShowsMainWindow = {"import", "image.camera", "video.camera",
                                                               "audio.capture", "clipboard.create"};

}  // namespace

std::string capture_script(std::string_view leaf_id) {
    // A JSON string cannot carry invalid UTF-8; such an id becomes the generic one.
    const std::string encoded =
        base::utf8::is_valid(leaf_id) ? base::json::to_compact(std::string(leaf_id)) : std::string("\"hotkey\"");
    return "window.__mivorHotkeyCapture && window.__mivorHotkeyCapture(" + encoded + ")";
}

void fire_capture(const platform::shell::App& app, std::string_view leaf_id) {
    if (leaf_id == "mivo.new_menu") {
        auto launcher = app.state<CaptureLauncher>();
        auto shown = launcher ? base::call_seam(launcher->show, "capture launcher", app)
                              : base::Status(std::unexpected(base::unbound_seam("capture launcher")));
        if (!shown) base::log_line("[capture] show capture launcher failed: ", shown.error());
        return;
    }
    // Held until the main page can act when it is still loading: a press at start is never lost.
    capture_in_main_page(app, std::string(leaf_id));
    // Shown through the visibility states, so a hidden or parked window comes back on screen and
    // the committed mode says Visible while it is there.
    if (std::ranges::find(kShowsMainWindow, leaf_id) != kShowsMainWindow.end())
        (void)main_visibility::show_main(app, true);
}

}  // namespace lib
