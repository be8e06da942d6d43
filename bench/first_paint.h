// A window's first paint as the benches see it: the first time its pixels on screen are not all
// one colour (a toolkit's bare window is one colour; a page's first picture is not).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/capture/frame_grabber.h"
#include "support/x11_window_facts.h"

namespace bench {

inline bool painted(platform::capture::FrameGrabber& grabber, const testing_x11::WindowFacts& window) {
    if (!window.found || !window.mapped || window.width <= 0 || window.height <= 0) return false;
    const platform::capture::PixelRect area{window.x, window.y, uint32_t(window.width), uint32_t(window.height)};
    auto view = grabber.grab_view({.area = area, .output = {area.width, area.height}, .cursor = false});
    if (!view) return false;
    const auto* first = view->data;
    for (uint32_t y = 0; y < view->height; y += 3)
        for (uint32_t x = 0; x < view->width; x += 3)
            if (std::memcmp(view->data + size_t(y) * view->stride + size_t(x) * 4, first, 3) != 0) return true;
    return false;
}

}  // namespace bench
