/*
 * Scales a capture down uniformly to fit 4096x2304, makes each side even and at least 2, and
 * derives a clamped bitrate from the pixel count.
 */
#include "video/fragmented_writer_macos/output_size.h"

#include <algorithm>

#include "base/numeric.h"

namespace video::fragmented_writer_macos {
namespace {

constexpr double kMaxWidth = 4096;
constexpr double kMaxHeight = 2304;
constexpr uint64_t kMinBitrate = 2'000'000;
constexpr uint64_t kMaxBitrate = 24'000'000;

uint32_t even_side(double scaled) {
    // Rounds to the nearest integer, then clears the low bit: 1365.3 becomes 1365, then 1364;
    // anything below 2 becomes 2.
    const uint32_t side = base::round_to_u32(scaled) & ~uint32_t{1};
    return side > 2 ? side : 2;
}

}  // namespace

OutputSize output_size(uint32_t width, uint32_t height) {
    const double w = std::max<uint32_t>(width, 2);
    const double h = std::max<uint32_t>(height, 2);
    // The 1.0 bound keeps small captures from being enlarged, so 1280x720 stays 1280x720.
    const double scale = std::min({kMaxWidth / w, kMaxHeight / h, 1.0});
    return {even_side(scale * w), even_side(scale * h)};
}

uint64_t output_bitrate(OutputSize size) {
    // For example, 1920x1080 gives 13,478,400 bits/s, which lies inside the clamp.
    const uint64_t bits = uint64_t{size.width} * size.height * 13 / 2;
    return std::clamp(bits, kMinBitrate, kMaxBitrate);
}

}  // namespace video::fragmented_writer_macos
