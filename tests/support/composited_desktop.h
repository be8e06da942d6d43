// Desktops the way users run them around a recording: a root painted by xsetroot (a solid colour
// or its plaid, published nowhere) or a wallpaper set by feh (published), optionally openbox, and optionally a compositing manager
// (picom, xcompmgr) that paints the screen itself, with shadows and fades. For the tests of
// windows left out of captures on the session's display.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace testing_desktop {

struct DesktopKind {
    std::vector<std::string> xsetroot;    // its arguments: "-solid", "#c03060" or "-mod", ...; empty:
                                          // a photo-like picture tiled by feh, which publishes it
    std::vector<std::string> compositor;  // its command line; empty: none
    bool openbox = false;
};

class CompositedDesktop {
public:
    // Paints the root, starts the window manager and the compositing manager, waits until the
    // manager owns the screen's compositing selection and has the whole screen repainted.
    static base::Result<std::unique_ptr<CompositedDesktop>> start(const DesktopKind& kind);

private:
    CompositedDesktop() = default;
    base::Status paint_root(const DesktopKind& kind);
    std::optional<base::Child> window_manager_;
    std::optional<base::Child> compositor_;
};

}  // namespace testing_desktop
