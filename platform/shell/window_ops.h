// The steps the main window's visibility states are made of, one window at a time: where it is,
// moving it in physical pixels, its opacity, click-through, showing, hiding, minimising and the
// keyboard focus. The shell's GTK back-end is the real one; each call answers the shell's own text
// on failure, and the caller puts its step's name before it.
//
// Threads: main thread only (the GTK back-end touches GTK directly).
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace platform::shell {

class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual base::Result<PhysicalPosition> outer_position() = 0;
    virtual base::Result<PhysicalSize> inner_size() = 0;
    virtual base::Status move_to(PhysicalPosition position) = 0;
    virtual base::Status move_to(LogicalPosition position) = 0;
    // 0 is fully transparent, 1 opaque.
    virtual base::Status set_alpha(double alpha) = 0;
    virtual base::Status set_ignore_cursor_events(bool ignore) = 0;
    virtual base::Status show() = 0;
    // A hidden window comes back where it was when shown again, or where it was moved meanwhile.
    virtual base::Status hide() = 0;
    virtual base::Status minimize() = 0;
    virtual base::Status unminimize() = 0;
    virtual base::Status focus() = 0;
    virtual base::Result<bool> is_visible() = 0;
    virtual base::Result<bool> is_minimized() = 0;
    // The primary monitor; none when the display has no monitor at all.
    virtual base::Result<std::optional<Monitor>> primary_monitor() = 0;
};

// The window `window` of the running shell. A window that is gone answers "window <id> not found".
std::unique_ptr<WindowOps> gtk_window_ops(App app, WindowId window);

}  // namespace platform::shell
