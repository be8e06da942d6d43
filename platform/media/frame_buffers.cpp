/*
 * Hands out frame buffers as shared pointers whose deleter puts them back in a small pool for one
 * buffer size. A size change empties the pool, and new buffers are allocated outside the lock.
 */
#include "platform/media/frame_buffers.h"

namespace platform::media {

uint32_t FrameBuffers::stride_for(uint32_t width) {
    // Four bytes per pixel, rounded up to kAlignment: width 1000 gives 4000 bytes, rounded up to
    // 4032.
    return uint32_t((size_t(width) * 4 + kAlignment - 1) / kAlignment * kAlignment);
}

std::shared_ptr<const uint8_t> FrameBuffers::take(size_t bytes) {
    Buffer buffer;
    {
        std::lock_guard lock(mutex_);
        if (bytes != bytes_) {
            spare_.clear();
            bytes_ = bytes;
        }
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!buffer) buffer = allocate_pixels(bytes);
    if (!buffer) return nullptr;
    std::weak_ptr<FrameBuffers> pool = weak_from_this();
    const PixelMemoryRelease release = buffer.get_deleter();
    uint8_t* raw = buffer.release();
    // The pool is held weakly, so frames still in use do not keep it alive. If the pool is gone or
    // refuses the buffer, `returned` frees it on leaving scope with the release it was allocated
    // with.
    return std::shared_ptr<const uint8_t>(raw, [pool, bytes, release](const uint8_t* done) {
        Buffer returned(const_cast<uint8_t*>(done), release);
        if (auto alive = pool.lock()) alive->give_back(returned, bytes);
    });
}

bool FrameBuffers::give_back(Buffer& buffer, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes != bytes_ || spare_.size() >= kSpare) return false;
    spare_.push_back(std::move(buffer));
    return true;
}

}  // namespace platform::media
