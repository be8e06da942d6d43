// What a screen recording captures: a display, a rectangle of the global
// display space, or one window.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "base/json/value.h"
#include "base/result.h"

namespace video {

struct VideoScope {
    struct Fullscreen {
        std::optional<uint32_t> display_id;  // none: the first display
        friend bool operator==(const Fullscreen&, const Fullscreen&) = default;
    };
    // In points of the global display space; the origin may be negative.
    struct Region {
        int32_t x = 0, y = 0;
        uint32_t w = 0, h = 0;
        friend bool operator==(const Region&, const Region&) = default;
    };
    struct Window {
        uint32_t window_id = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    std::variant<Fullscreen, Region, Window> target;
    friend bool operator==(const VideoScope&, const VideoScope&) = default;
};

// Reads the internally tagged form {"kind": "region", "x": …}; the tag may
// stand anywhere among the fields.
base::Result<VideoScope> read_video_scope(const base::json::Value& value);
// The optional-argument form: null reads as none.
base::Result<std::optional<VideoScope>> read_optional_video_scope(const base::json::Value* value);

}  // namespace video
