// The movie's picture size and bitrate for a capture of a given pixel size:
// at most 4096 x 2304, aspect kept, even sides, 6.5 bits per pixel per second
// between 2 and 24 Mbit/s.
#pragma once

#include <cstdint>

namespace video::fragmented_writer_macos {

struct OutputSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const OutputSize&, const OutputSize&) = default;
};

OutputSize output_size(uint32_t width, uint32_t height);
uint64_t output_bitrate(OutputSize size);

}  // namespace video::fragmented_writer_macos
