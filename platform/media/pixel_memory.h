// Memory for whole pictures. A screen's worth is megabytes, and every new page of it costs the
// process a fault when first written, which under virtualisation is far dearer than the clearing
// itself: a fresh 1920x1080 picture was a few thousand faults. Large pages, where the kernel
// gives them on request, make that a handful.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::media {

struct PixelMemoryRelease {
    size_t mapped = 0;  // bytes of a mapping of its own; 0: from the heap
    void operator()(uint8_t* bytes) const;
};
using PixelMemory = std::unique_ptr<uint8_t[], PixelMemoryRelease>;

// `bytes` of uncleared memory aligned to at least 64 bytes; null when memory runs out.
PixelMemory allocate_pixels(size_t bytes);

}  // namespace platform::media
