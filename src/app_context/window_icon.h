// The icon the shell gives every window that sets none of its own.
#pragma once

#include <cstdint>
#include <span>

namespace app_context {

// Raw pixels, 4 bytes per pixel in R, G, B, A order, straight (not
// premultiplied) alpha, rows top to bottom without padding.
struct WindowIcon {
    std::span<const uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// 32 x 32 (4,096 bytes): a red recording dot on a dark rounded square. The
// pixels are static data made at compile time; the icon refers to them.
WindowIcon default_window_icon();

}  // namespace app_context
