/*
 * Checks raw RGBA pixels against the given size before wrapping them in an Icon, and turns each
 * kind of rejection into readable text.
 */
#include "glimbar/icon.h"

#include <string>
#include <utility>

namespace glimbar {

namespace {

std::string dimensions(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string BadIcon::text() const {
    switch (kind) {
    case Kind::ByteCountNotDivisibleBy4:
        return "The length of the `rgba` argument (" + std::to_string(byte_count) +
               ") isn't divisible by 4, making it impossible to interpret as 32bpp RGBA pixels.";
    case Kind::DimensionsVsPixelCount:
        return "The specified dimensions (" + dimensions(width, height) +
               ") don't match the number of pixels supplied by the `rgba` argument (" +
               std::to_string(pixel_count) + "). For those dimensions, the expected pixel count is " +
               std::to_string(width_x_height) + ".";
    case Kind::ZeroSize:
        return "The specified dimensions (" + dimensions(width, height) +
               ") hold no pixels; an icon needs at least one pixel in each direction.";
    case Kind::OsError:
        return "OS error when instantiating the icon: " + cause;
    }
    // Reached only for a kind value outside the four listed; answers empty text.
    return {};
}

std::expected<Icon, BadIcon> Icon::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height) {
    const std::size_t bytes = rgba.size();
    // Example: 10 bytes leave a remainder of 2, so they are refused before any pixel count is
    // taken.
    if (bytes % 4 != 0) {
        return std::unexpected(BadIcon{.kind = BadIcon::Kind::ByteCountNotDivisibleBy4, .byte_count = bytes});
    }
    // Multiplied in 64 bits: 65536 by 65536 is 2^32, which a 32-bit product would wrap to zero.
    const std::uint64_t expected = std::uint64_t{width} * std::uint64_t{height};
    const std::size_t pixels = bytes / 4;
    // Example: 2 by 2 expects 4 pixels; 12 bytes give 3, so the answer carries both counts.
    if (std::uint64_t{pixels} != expected) {
        return std::unexpected(BadIcon{.kind = BadIcon::Kind::DimensionsVsPixelCount,
                                       .width = width,
                                       .height = height,
                                       .width_x_height = expected,
                                       .pixel_count = pixels});
    }
    // Zero by zero matches an empty buffer; the back-ends scale by width / height.
    if (width == 0 || height == 0) {
        // Reached only with an empty buffer, because a zero side makes the expected count zero;
        // for example, 0 by 5 with no bytes.
        return std::unexpected(BadIcon{.kind = BadIcon::Kind::ZeroSize, .width = width, .height = height});
    }
    Icon icon;
    icon.rgba_ = std::move(rgba);
    icon.width_ = width;
    icon.height_ = height;
    return icon;
}

}  // namespace glimbar
