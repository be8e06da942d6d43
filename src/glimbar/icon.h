// Icons of status items: straight RGBA pixels, checked when made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace glimbar {

// Why Icon::from_rgba refused its bytes.
struct BadIcon {
    enum class Kind { ByteCountNotDivisibleBy4, DimensionsVsPixelCount, ZeroSize, OsError };
    Kind kind = Kind::OsError;
    std::size_t byte_count = 0;        // ByteCountNotDivisibleBy4
    std::uint32_t width = 0;           // DimensionsVsPixelCount, ZeroSize
    std::uint32_t height = 0;          // DimensionsVsPixelCount, ZeroSize
    std::uint64_t width_x_height = 0;  // DimensionsVsPixelCount
    std::size_t pixel_count = 0;       // DimensionsVsPixelCount
    std::string cause;                 // OsError

    std::string text() const;
};

class Icon {
public:
    // RGBA bytes, 4 a pixel, rows top to bottom. The pixel count is compared in 64 bits, so no
    // width and height wrap around to match a short buffer; an icon without pixels is refused.
    static std::expected<Icon, BadIcon> from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

private:
    Icon() = default;
    std::vector<std::uint8_t> rgba_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace glimbar
