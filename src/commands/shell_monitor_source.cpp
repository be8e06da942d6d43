/*
 * Answers the cursor-monitor helpers' questions from the platform capture display list, converted
 * to physical pixels, and from the shell app's pointer. It also adds small window helpers built on
 * the shell app's requests. The centring helper asks for the display under the cursor, then sizes
 * and positions the window through place_window. The other helpers look windows up by label.
 */
#include "commands/shell_monitor_source.h"

#include "platform/capture/shareable_content.h"

namespace commands {

namespace shell = platform::shell;

namespace {

PhysicalMonitor physical(const platform::capture::Display& d) {
    // The scale is pixels per point: 2880 pixels over 1440 points gives 2, and a zero point width
    // falls back to 1. The origin is scaled into pixels and truncated toward zero by the int32
    // conversion.
    const double scale = d.width > 0 ? double(d.pixel_width) / d.width : 1.0;
    return PhysicalMonitor{int32_t(d.x * scale), int32_t(d.y * scale), d.pixel_width, d.pixel_height, scale};
}

}  // namespace

base::Result<std::vector<PhysicalMonitor>> ShellMonitorSource::monitors() {
    auto displays = platform::capture::displays();
    if (!displays) return std::unexpected(displays.error());
    std::vector<PhysicalMonitor> out;
    for (const auto& d : *displays) out.push_back(physical(d));
    return out;
}

base::Result<std::pair<double, double>> ShellMonitorSource::pointer() {
    // This pointer query never returns an error, and the position is passed on without conversion.
    const auto at = app_.cursor_position();
    return std::pair{double(at.x), double(at.y)};
}

base::Result<std::optional<PhysicalMonitor>> ShellMonitorSource::primary_monitor() {
    auto displays = platform::capture::displays();
    if (!displays) return std::unexpected(displays.error());
    for (const auto& d : *displays)
        if (d.primary) return std::optional(physical(d));
    return std::optional<PhysicalMonitor>{};
}

base::Result<std::optional<LogicalRect>> monitor_at_cursor_or_fallback(const shell::App& app) {
    ShellMonitorSource source(app);
    return monitor_at_cursor_or_fallback(source);
}

base::Status place_window(const shell::App& app, shell::WindowId window, std::string_view what, double width,
                          double height, std::pair<double, double> top_left) {
    // The size is set before the position, and a failed resize returns without moving the window.
    if (auto sized = app.request(window, shell::SetSize{{width, height}}); !sized)
        return base::fail("size ", what, ": ", sized.error());
    if (auto placed = app.request(window, shell::SetPosition{{top_left.first, top_left.second}}); !placed)
        return base::fail("position ", what, ": ", placed.error());
    return {};
}

base::Status center_window_on_cursor_monitor(const shell::App& app, shell::WindowId window, std::string_view label,
                                             double width, double height) {
    auto display = monitor_at_cursor_or_fallback(app);
    if (!display) return std::unexpected(display.error());
    if (!*display) return {};
    return place_window(app, window, label, width, height, centred_position(**display, width, height));
}

base::Result<shell::WindowId> get_or_build_window(const shell::App& app, const shell::WindowOptions& options) {
    // An existing window with this label is reused as it is, so the remaining options apply only
    // when a new window is built.
    if (auto existing = app.window_by_label(options.label)) return *existing;
    return app.create_window(options);
}

base::Status hide_window_labelled(const shell::App& app, std::string_view label, std::string_view context) {
    const auto window = app.window_by_label(label);
    if (!window) return {};
    if (auto hidden = app.request(*window, shell::Hide{}); !hidden) return base::fail(context, hidden.error());
    return {};
}

}  // namespace commands
