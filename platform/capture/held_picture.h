// The picture a grabber's grabs of what changed made last, kept to compare the next reads with:
// opaque, at its source size, without the pointer, and brought up to date from the parts read
// again. For the X11 frame grabber.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/capture/frame_grabber.h"
#include "platform/capture/x11_cursor.h"
#include "platform/image/pixels.h"
#include "platform/media/pixel_memory.h"
#include "platform/x11/damage.h"

namespace platform::capture {

// What a held picture shows: the shot's text, its size and the window listing it was read under.
struct HeldKey {
    std::string shot;
    uint32_t width = 0, height = 0;
    uint64_t generation = 0;
};

struct HeldPicture {
    HeldKey key;
    // Not a vector: a new size is always written over in full, and clearing a full screen's
    // pixels first would be a pass over megabytes for nothing.
    media::PixelMemory pixels;
    size_t bytes = 0;
    std::optional<CursorMark> cursor;  // the pointer as the last frame showed it
    bool valid = false;

    image::MutablePixelView view() const { return {pixels.get(), key.width, key.height, key.width * 4}; }
    // Whether it holds the picture `key` names.
    bool holds(const HeldKey& key) const;
    // The part of the picture `key` names to read again into it (the picture's coordinates): all of
    // it when it holds another picture or the changed `parts` are unknown, else the box around
    // them; none when nothing changed.
    std::optional<PixelRect> part_to_read(const HeldKey& key,
                                          const std::optional<std::vector<x11::DamagedRect>>& parts) const;
    // Takes `pixels`, read at `part` of the picture `key` names: copied into it when it held that
    // picture (answers whether any pixel changed), else as the whole new picture (a change).
    // Fails when memory runs out.
    base::Result<bool> take(const HeldKey& key, const image::MutablePixelView& pixels, const PixelRect& part);
    // Holds the picture `key` names as black (a marked window's stand-in).
    base::Status take_black(const HeldKey& key);

private:
    // False when memory runs out.
    bool resize_for_overwrite(size_t size);
};

}  // namespace platform::capture
