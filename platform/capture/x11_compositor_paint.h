// What a compositing manager paints beneath the windows, for the X11 frame grabber: a manager (an
// owner of _NET_WM_CM_S<n>) paints the screen itself, and not the root's own background but the
// pixmap a wallpaper setter published (_XROOTPMAP_ID, else _XSETROOT_ID, tiled from the root's
// corner) or else a fill colour of its own, which no request tells: it is read from the screen
// where nothing else shows.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/x11/connection.h"
#include "platform/x11/window_tree.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

class CompositorPaint {
public:
    // `connection` and `atoms` must outlive it.
    CompositorPaint(const x11::Connection& connection, const x11::Atoms& atoms);

    // Looks again at who owns the screen's selection and at the wallpaper published now (after
    // each new listing of the windows). True when a manager runs.
    bool look();
    bool running() const { return owner_ != 0; }
    // The published pixmap the manager paints, when there is one of the root's depth.
    std::optional<Pixmap> wallpaper() const { return wallpaper_; }
    // The manager's fill colour, read from the screen at the first point of a 16-pixel grid that
    // `covered` (screen coordinates) leaves free; black while there is none. A manager owns its
    // selection a while before its first paint (seconds on a busy machine), when the screen still
    // shows the root's colour: the colour is read again at each call for the first seconds of a
    // manager, and kept from then on.
    XRenderColor fill(const std::function<bool(int x, int y)>& covered);
    static constexpr std::chrono::seconds kFillSettles{5};

    static XRenderColor black() { return {0, 0, 0, 0xFFFF}; }

private:
    std::optional<Pixmap> live_pixmap(Atom property) const;

    const x11::Connection* connection_;
    const x11::Atoms* atoms_;
    ::Window root_ = 0;
    int root_depth_ = 0;
    Atom selection_ = 0;   // the one a compositing manager owns on this screen
    ::Window owner_ = 0;   // of the selection; 0: none runs
    std::optional<Pixmap> wallpaper_;
    std::optional<XRenderColor> read_fill(const std::function<bool(int x, int y)>& covered) const;

    std::optional<XRenderColor> fill_;
    ::Window fill_owner_ = 0;  // the manager the fill was read for
    std::chrono::steady_clock::time_point fill_since_{};  // when that manager was first read for
    bool fill_kept_ = false;
};

}  // namespace platform::capture
