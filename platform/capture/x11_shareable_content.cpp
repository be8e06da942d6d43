#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/shareable_content.h"
#include "platform/x11/connection.h"
#include "platform/x11/window_owners.h"
#include "platform/x11/window_tree.h"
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
    base::Result<T> result = body(*connection);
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

// The layer of a window: the desktop's own windows sit outside the ordinary layer. A client
// window's frame says nothing of it: fluxbox and i3 make every frame override-redirect. Only a
// top-level no window manager manages is a popup for being override-redirect (menus, tooltips).
int32_t layer_of(::Display* display, const x11::Atoms& atoms, const x11::TopLevel& top) {
    if (!top.managed && top.attributes.override_redirect) return kPopupLayer;
    const auto types = x11::read_property(display, top.client, atoms.net_wm_window_type);
    if (!types || types->type != XA_ATOM) return kNormalLayer;
    // The first type the window lists that we know decides, as window managers read it.
    for (unsigned long type : types->longs()) {
        if (type == atoms.type_desktop) return kDesktopLayer;
        if (type == atoms.type_dock) return kDockLayer;
        if (type == atoms.type_notification) return kNotificationLayer;
        if (type == atoms.type_tooltip || type == atoms.type_popup_menu ||
            type == atoms.type_dropdown_menu || type == atoms.type_combo || type == atoms.type_dnd)
            return kPopupLayer;
    }
    return kNormalLayer;
}

std::string title_of(::Display* display, const x11::Atoms& atoms, ::Window window) {
    if (auto name = x11::read_property(display, window, atoms.net_wm_name))
        return x11::property_text(display, *name, atoms);
    if (auto name = x11::read_property(display, window, XA_WM_NAME))
        return x11::property_text(display, *name, atoms);
    return {};
}

// WM_CLASS holds two NUL-terminated strings: the instance, then the class.
std::optional<Application> application_of(::Display* display, const x11::Atoms& atoms,
                                          ::Window window) {
    const auto wm_class = x11::read_property(display, window, XA_WM_CLASS);
    const auto pid = x11::read_property(display, window, atoms.net_wm_pid);
    if (!wm_class && !pid) return std::nullopt;
    Application application;
    if (wm_class && wm_class->format == 8) {
        x11::Property part = *wm_class;
        const std::string_view all(reinterpret_cast<const char*>(part.bytes.data()),
                                   part.bytes.size());
        const size_t end_of_instance = std::min(all.find('\0'), all.size());
        const std::string_view rest = all.substr(std::min(end_of_instance + 1, all.size()));
        const std::string_view instance = all.substr(0, end_of_instance);
        const std::string_view klass = rest.substr(0, std::min(rest.find('\0'), rest.size()));
        part.bytes.assign(instance.begin(), instance.end());
        application.identifier = x11::property_text(display, part, atoms);
        part.bytes.assign(klass.begin(), klass.end());
        application.name = x11::property_text(display, part, atoms);
    }
    if (pid && pid->type == XA_CARDINAL && pid->items >= 1)
        application.pid = static_cast<uint32_t>(pid->longs().front());
    return application;
}

Window describe(::Display* display, const x11::Atoms& atoms, x11::WindowOwners& owners,
               const x11::TopLevel& top) {
    const XWindowAttributes& a = top.attributes;
    // The inside of the frame (without the X border), which is what GetImage and a capture of
    // the window show.
    return Window{
        .id = static_cast<uint32_t>(top.client),
        .title = title_of(display, atoms, top.client),
        .application = application_of(display, atoms, top.client),
        .frame = {.x = double(a.x + a.border_width),
                  .y = double(a.y + a.border_width),
                  .width = double(a.width),
                  .height = double(a.height)},
        .layer = layer_of(display, atoms, top),
        .on_screen = a.map_state == IsViewable,
        // A mark counts only on a window of a process whose marks count, as for the captures.
        .shared = !(x11::has_property(display, top.client, atoms.sharing_none) && owners.honoured(top.client)),
    };
}

base::Result<std::vector<Window>> list_windows(const x11::Connection& connection) {
    ::Display* display = connection.display();
    const auto atoms = x11::Atoms::intern(display);
    auto tops = x11::top_levels(connection, atoms);
    if (!tops) return std::unexpected(tops.error());
    x11::WindowOwners owners(connection);
    std::vector<Window> windows;
    windows.reserve(tops->size());
    for (auto it = tops->rbegin(); it != tops->rend(); ++it) {
        x11::ErrorTrap trap(connection);  // a window that vanishes while it is read is skipped
        Window window = describe(display, atoms, owners, *it);
        if (trap.take("read window").has_value()) windows.push_back(std::move(window));
    }
    return windows;
}

}  // namespace

base::Result<std::vector<Display>> displays() {
    return query<std::vector<Display>>(
        "list displays", [](const x11::Connection& c) { return list_displays(c.display()); });
}

base::Result<ShareableContent> shareable_content() {
    using Content = base::Result<ShareableContent>;
    return query<ShareableContent>(
        "list shareable content", [](const x11::Connection& connection) -> Content {
            auto listed_displays = list_displays(connection.display());
            if (!listed_displays) return std::unexpected(listed_displays.error());
            auto listed_windows = list_windows(connection);
            if (!listed_windows) return std::unexpected(listed_windows.error());
            return ShareableContent{std::move(*listed_displays), std::move(*listed_windows)};
        });
}

void honour_marks_of(pid_t process) { x11::honour_marks_of(process); }

base::Status set_window_shared(uint32_t window_id, bool shared) {
    // One connection for every mark, opened on first use and kept: a burst of window commands
    // during a recording must not queue connection set-ups behind the capture's server holds.
    // A lost connection is replaced by the next call.
    static std::mutex mutex;
    static std::optional<x11::Connection> kept;
    std::lock_guard lock(mutex);
    if (kept && kept->lost()) kept.reset();
    if (!kept) {
        auto opened = x11::Connection::open();
        if (!opened) return std::unexpected(opened.error());
        kept.emplace(std::move(*opened));
    }
    ::Display* display = kept->display();
    x11::ErrorTrap trap(*kept);
    const Atom marker = XInternAtom(display, kSharingNoneProperty, False);
    if (shared) {
        XDeleteProperty(display, window_id, marker);
    } else {
        const long one = 1;
        XChangeProperty(display, window_id, marker, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&one), 1);
    }
    return trap.check("set window sharing");
}

}  // namespace platform::capture
