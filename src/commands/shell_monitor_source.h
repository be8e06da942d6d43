// The shell's answers about displays and the pointer, for the cursor-monitor helpers, and the
// helper that centres a floating window on the display under the pointer.
//
// Threads: main thread only (the shell's monitor and pointer queries are).
#pragma once

#include <string_view>

#include "base/result.h"
#include "commands/cursor_monitor.h"
#include "platform/shell/shell.h"

namespace commands {

// Monitors come from the X server's own list (RandR monitors), not the toolkit's: the toolkit
// leaves out a monitor that has no output of its own (one made over part of a screen, as virtual
// and split set-ups do), so a pointer on it would fall back to the primary. The pointer comes from
// the shell.
class ShellMonitorSource final : public MonitorSource {
public:
    explicit ShellMonitorSource(platform::shell::App app) : app_(std::move(app)) {}
    // X11 has no display query apart from the monitor list: the fallback's pointer step is it.
    std::optional<LogicalRect> display_at_pointer() override { return std::nullopt; }
    base::Result<std::vector<PhysicalMonitor>> monitors() override;
    base::Result<std::pair<double, double>> pointer() override;
    base::Result<std::optional<PhysicalMonitor>> primary_monitor() override;

private:
    platform::shell::App app_;
};

// The display under the pointer from the shell, with the fallbacks of
// monitor_at_cursor_or_fallback.
base::Result<std::optional<LogicalRect>> monitor_at_cursor_or_fallback(const platform::shell::App& app);

// Sizes the window to w × h and centres it on the display under the pointer; leaves it alone when
// no display is known. Errors: the monitor helper's texts, "size <label>: …", "position <label>: …".
base::Status center_window_on_cursor_monitor(const platform::shell::App& app, platform::shell::WindowId window,
                                             std::string_view label, double width, double height);

// Places the window at the top-left corner given, sized w × h. Errors "size <what>: …" and
// "position <what>: …" with the shell's cause.
base::Status place_window(const platform::shell::App& app, platform::shell::WindowId window, std::string_view what,
                          double width, double height, std::pair<double, double> top_left);

// The window labelled as the options say, or a new one built from them (hidden, as every floating
// window is made).
base::Result<platform::shell::WindowId> get_or_build_window(const platform::shell::App& app,
                                                            const platform::shell::WindowOptions& options);

// Hides the window with this label; a window that does not exist needs no hiding. Error:
// `context` and the shell's cause.
base::Status hide_window_labelled(const platform::shell::App& app, std::string_view label, std::string_view context);

}  // namespace commands
