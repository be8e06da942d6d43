// Resizing 32-bit images (screen frames to a requested size, window thumbnails). Back-end:
// ffmpeg_scaler.cpp (libswscale, bilinear).
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/image/pixels.h"

namespace platform::image {

// Keeps its filter set-up between calls with the same sizes, so a capture loop that scales every
// frame the same way prepares it once. One thread at a time.
class Scaler {
public:
    Scaler();
    Scaler(Scaler&&) noexcept;
    Scaler& operator=(Scaler&&) noexcept;
    ~Scaler();

    // Resizes `from` into `to`, keeping the channel order (both views must have the same one).
    // Fails with "scale 1920x1080 to 0x0: ..." on sizes the scaler refuses.
    base::Status scale(const PixelView& from, const MutablePixelView& to);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::image
