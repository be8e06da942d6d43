/*
 * Checks for the headless session marker and reshapes its X display by running the xrandr tool:
 * split_screen adds two side-by-side monitors, and reset_monitors removes them.
 */
#include "support/headless_display.h"

#include <chrono>
#include <cstdlib>

#include "base/process.h"

namespace testing_x11 {

using namespace std::chrono_literals;

std::string outside_headless_session() {
    const char* marker = std::getenv("MIVOR_HEADLESS_SESSION");
    if (marker != nullptr && std::string(marker) == "1") return "";
    return "run the integration tests inside scripts/headless-session";
}

base::Status xrandr(const std::vector<std::string>& args) {
    auto out = base::run({.program = "xrandr", .args = args, .timeout = 10s});
    if (!out) return base::fail("xrandr: ", out.error());
    if (!out->success()) return base::fail("xrandr: ", out->status_text(), ": ", out->stderr_bytes);
    return {};
}

base::Status split_screen(bool left_primary) {
    // In xrandr's monitor syntax a leading "*" makes the monitor primary, and the geometry reads
    // width/mm x height/mm + x + y.
    if (auto ok = xrandr({"--setmonitor", left_primary ? "*mivor-left" : "mivor-left",
                          "1920/508x1080/286+0+0", "screen"});
        !ok)
        return ok;
    // Runs only once the left monitor exists; "none" ties this monitor to no output.
    return xrandr({"--setmonitor", "mivor-right", "1920/508x1080/286+1920+0", "none"});
}

void reset_monitors() {
    // Failures are ignored, so resetting works even when split_screen never ran or half failed.
    for (const char* name : {"mivor-left", "mivor-right"}) (void)xrandr({"--delmonitor", name});
    (void)xrandr({"--output", "screen", "--noprimary"});
}

}  // namespace testing_x11
