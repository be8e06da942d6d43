#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/shareable_content.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

namespace {

struct FreeMonitors {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
using MonitorList = std::unique_ptr<XRRMonitorInfo, FreeMonitors>;

struct FreeX {
    void operator()(void* data) const { XFree(data); }
};
using XString = std::unique_ptr<char, FreeX>;

// Runs `body` on a fresh connection to $DISPLAY with X errors trapped; an X error during the
// body fails the call with "<what>: <error>". Every query of this role goes through here.
template <class T, class Body>
base::Result<T> query(std::string_view what, Body&& body) {
    auto connection = x11::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    x11::ErrorTrap trap(*connection);
    base::Result<T> result = body(connection->display());
    if (auto ok = trap.check(what); !ok) return std::unexpected(ok.error());
    return result;
}

bool has_monitors(::Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return XRRQueryExtension(display, &event_base, &error_base) &&
           XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

std::string atom_name(::Display* display, Atom atom) {
    XString name(XGetAtomName(display, atom));
    return name ? std::string(name.get()) : std::string();
}

// Without RandR 1.5 the whole X screen is the one display.
Display whole_screen(::Display* display) {
    const int screen = DefaultScreen(display);
    const auto width = static_cast<uint32_t>(DisplayWidth(display, screen));
    const auto height = static_cast<uint32_t>(DisplayHeight(display, screen));
    return Display{
        .id = static_cast<uint32_t>(RootWindow(display, screen)),
        .width = width,
        .height = height,
        .pixel_width = width,
        .pixel_height = height,
        .primary = true,
        .name = "screen",
    };
}

base::Result<std::vector<Display>> list_displays(::Display* display) {
    if (!has_monitors(display)) return std::vector<Display>{whole_screen(display)};

    int count = 0;
    MonitorList monitors(XRRGetMonitors(display, DefaultRootWindow(display), True, &count));
    std::vector<Display> result;
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& m = monitors.get()[i];
        if (m.width <= 0 || m.height <= 0) continue;
        const auto width = static_cast<uint32_t>(m.width);
        const auto height = static_cast<uint32_t>(m.height);
        result.push_back(Display{
            // The name atom: unique among monitors (RandR replaces a monitor set under an
            // existing name) and fixed while the server runs, for monitors with or without
            // outputs.
            .id = static_cast<uint32_t>(m.name),
            .x = m.x,
            .y = m.y,
            .width = width,
            .height = height,
            .pixel_width = width,
            .pixel_height = height,
            .primary = m.primary != 0,
            .name = atom_name(display, m.name),
        });
    }
    std::stable_partition(result.begin(), result.end(), [](const Display& d) { return d.primary; });
    if (!result.empty()) {
        // RandR may flag no monitor (or, in theory, several); the recorder needs exactly one.
        for (auto& d : result) d.primary = false;
        result.front().primary = true;
    }
    return result;
}

}  // namespace

base::Result<std::vector<Display>> displays() {
    return query<std::vector<Display>>("list displays", list_displays);
}

}  // namespace platform::capture
