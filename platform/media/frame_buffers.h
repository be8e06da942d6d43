// Buffers for the frames a capture hands out. A frame's buffer comes back when its last holder
// lets go, so a loop producing frames of one size reuses a few buffers instead of allocating
// (and page-faulting) a new one per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/pixel_memory.h"

namespace platform::media {

// Thread-safe: frames may be dropped on any thread, also after the owner of the pool is gone.
class FrameBuffers : public std::enable_shared_from_this<FrameBuffers> {
public:
    static constexpr size_t kAlignment = 64;  // of each buffer, and of take_rows' row length
    static constexpr size_t kSpare = 4;       // buffers kept for reuse at most

    static std::shared_ptr<FrameBuffers> make() {
        return std::shared_ptr<FrameBuffers>(new FrameBuffers);
    }

    // A buffer of `bytes`, reused when one of that size is free; null when memory runs out.
    // Asking for another size lets the spare buffers of the old size go.
    std::shared_ptr<const uint8_t> take(size_t bytes);

    // The row length for `width` 4-byte pixels, rounded up to kAlignment.
    static uint32_t stride_for(uint32_t width);

private:
    FrameBuffers() = default;
    using Buffer = PixelMemory;
    bool give_back(Buffer& buffer, size_t bytes);

    std::mutex mutex_;
    size_t bytes_ = 0;
    std::vector<Buffer> spare_;
};

}  // namespace platform::media
