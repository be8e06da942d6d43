// The icon of every window that sets none of its own, GTK's own dialogs included (on X11 the
// window's _NET_WM_ICON, which window managers and task switchers show).
#pragma once

#include <cstdint>
#include <span>

namespace platform::shell {

// Straight-alpha RGBA pixels, rows top to bottom without padding.
struct IconPixels {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Main thread, once the application is built (the toolkit is open). The pixels are copied. An
// empty or ill-sized icon changes nothing.
void set_default_window_icon(const IconPixels& icon);

}  // namespace platform::shell
