#include "platform/media/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform::media {
namespace {

constexpr size_t kHeapAlignment = 64;
constexpr size_t kLargePage = size_t(2) << 20;

size_t round_up(size_t bytes, size_t to) { return (bytes + to - 1) / to * to; }

}  // namespace

void PixelMemoryRelease::operator()(uint8_t* bytes) const {
    if (bytes == nullptr) return;
    if (mapped != 0) ::munmap(bytes, mapped);
    else std::free(bytes);
}

PixelMemory allocate_pixels(size_t bytes) {
    if (bytes < kLargePage) {
        auto* heap = static_cast<uint8_t*>(std::aligned_alloc(kHeapAlignment, round_up(bytes, kHeapAlignment)));
        return PixelMemory(heap, PixelMemoryRelease{});
    }
    // Mapped with a large page's worth to spare, then trimmed to start on a large-page boundary,
    // where the kernel can back it with large pages.
    const size_t length = round_up(bytes, kLargePage);
    void* mapping = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return PixelMemory(nullptr, PixelMemoryRelease{});
    auto* start = static_cast<uint8_t*>(mapping);
    auto* aligned = reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(start), kLargePage));
    if (aligned != start) ::munmap(start, size_t(aligned - start));
    if (const size_t tail = size_t(start + length + kLargePage - (aligned + length)); tail != 0)
        ::munmap(aligned + length, tail);
    (void)::madvise(aligned, length, MADV_HUGEPAGE);  // a hint: refused where large pages are off
    return PixelMemory(aligned, PixelMemoryRelease{length});
}

}  // namespace platform::media
