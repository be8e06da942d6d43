/*
 * Takes still images. Each public call lists the desktop's displays or shareable content and works
 * out the pixel area or window and the output size with the geometry rules. take then opens a
 * frame grabber, grabs one frame and hands its BGRA pixels to the WebP encoder. Listing and
 * grabber failures go through classify_sck_err with the step names below, while a missing window,
 * an empty buffer or a short buffer become their own errors. Each image opens its own grabber.
 */
#include "capture/macos/screenshots.h"

#include <algorithm>
#include <string>

#include "capture/macos/geometry.h"
#include "platform/capture/frame_grabber.h"
#include "platform/capture/shareable_content.h"
#include "platform/image/webp.h"

namespace capture::macos {

namespace {

using platform::capture::FrameGrabber;

// The step names that failures carry, as the front end and telemetry know them.
constexpr const char* kContentStep = "SCShareableContent";
constexpr const char* kCaptureStep = "capture";

CaptureResult<std::vector<Display>> query_displays() {
    auto displays = platform::capture::displays();
    if (!displays) return std::unexpected(classify_sck_err(kContentStep, displays.error()));
    return std::move(*displays);
}

// The shareable window with this id, with the displays it was listed with.
struct FoundWindow {
    platform::capture::Window window;
    std::vector<Display> displays;
};
// Queries the shareable content directly instead of the target cache, so a window that the listing
// filters out can still be found; the displays come along for the scale lookup.
CaptureResult<FoundWindow> find_window(uint32_t window_id) {
    auto content = platform::capture::shareable_content();
    if (!content) return std::unexpected(classify_sck_err(kContentStep, content.error()));
    const auto found = std::find_if(content->windows.begin(), content->windows.end(),
                                    [&](const auto& w) { return w.id == window_id; });
    if (found == content->windows.end())
        return std::unexpected(
            CaptureError::capture_failed("window " + std::to_string(window_id) + " not found"));
    return FoundWindow{*found, std::move(content->displays)};
}

// One picture of the shot, encoded from its own size and row length.
template <class Shot>
CaptureResult<Bytes> take(const Shot& shot, float quality) {
    auto grabber = FrameGrabber::open();
    if (!grabber) return std::unexpected(classify_sck_err(kCaptureStep, grabber.error()));
    auto pixels = grabber->grab_view(shot);
    if (!pixels) return std::unexpected(classify_sck_err(kCaptureStep, pixels.error()));
    if (pixels->data == nullptr)
        return std::unexpected(CaptureError::capture_failed("empty pixel buffer"));
    // The span ends at the last row's last pixel, matching the length the encoder's size check
    // demands, so a buffer with no padding after its final row still passes.
    const std::span<const uint8_t> bytes(
        pixels->data, size_t(pixels->stride) * (pixels->height - 1) + size_t(pixels->width) * 4);
    return encode_webp_from_bgra_with_quality(bytes, pixels->width, pixels->height,
                                              pixels->stride, quality);
}

CaptureResult<Bytes> capture_display_area(const Display& display, const SourceRect& source,
                                          OutputSize size) {
    return take(platform::capture::AreaShot{.area = desktop_pixels(display, source),
                                            .output = {size.width, size.height},
                                            .cursor = true},
                kScreenshotQuality);
}

}  // namespace

CaptureResult<Bytes> capture_fullscreen_image(std::optional<uint32_t> display_id) {
    auto displays = query_displays();
    if (!displays) return std::unexpected(displays.error());
    if (displays->empty()) return std::unexpected(CaptureError::no_display());
    // An empty optional never equals an id, so both a missing id and an unknown one fall back to
    // the first display.
    auto chosen = std::find_if(displays->begin(), displays->end(),
                               [&](const Display& d) { return display_id == d.id; });
    const Display& display = chosen != displays->end() ? *chosen : displays->front();
    // The source is the whole display in its own pixels, at its native pixel size with each side
    // at least 1, so the grab applies no scaling.
    const OutputSize size{std::max(display.pixel_width, 1u), std::max(display.pixel_height, 1u)};
    return capture_display_area(display, {0, 0, double(size.width), double(size.height)}, size);
}

CaptureResult<Bytes> capture_window_image(uint32_t window_id) {
    auto found = find_window(window_id);
    if (!found) return std::unexpected(found.error());
    const OutputSize size = window_capture_size(found->displays, found->window.frame);
    return take(platform::capture::WindowShot{.window_id = window_id,
                                              .output = {size.width, size.height}},
                kScreenshotQuality);
}

CaptureResult<Bytes> capture_region_image(int32_t x, int32_t y, uint32_t w, uint32_t h) {
    auto displays = query_displays();
    if (!displays) return std::unexpected(displays.error());
    const auto region = region_capture(*displays, x, y, w, h);
    // region_capture is empty only when the display list is, so this is the no-display case.
    if (!region) return std::unexpected(CaptureError::no_display());
    return capture_display_area(*region->display, region->source, region->size);
}

CaptureResult<Bytes> capture_window_thumbnail(uint32_t window_id, uint32_t max_dim) {
    auto found = find_window(window_id);
    if (!found) return std::unexpected(found.error());
    // Unlike a full window capture, the thumbnail size ignores the display scale and is measured
    // in frame points.
    const OutputSize size = thumbnail_size(found->window.frame, max_dim);
    return take(platform::capture::WindowShot{.window_id = window_id,
                                              .output = {size.width, size.height}},
                kThumbnailQuality);
}

CaptureResult<Bytes> encode_webp_from_bgra_with_quality(std::span<const uint8_t> bgra,
                                                        uint32_t width, uint32_t height,
                                                        uint32_t bytes_per_row, float quality) {
    // The last row needs only its pixels, not its padding.
    const size_t needed =
        height == 0 ? 0 : size_t(bytes_per_row) * (height - 1) + size_t(width) * 4;
    // Example: width 100, height 2 and 512 bytes per row need 512 + 400 = 912 bytes, so a 911-byte
    // buffer fails here before the encoder sees it.
    if (bgra.size() < needed)
        return std::unexpected(CaptureError::encode_failed(
            "pixel buffer of " + std::to_string(bgra.size()) + " bytes is smaller than " +
            std::to_string(width) + "x" + std::to_string(height) + " pixels"));
    auto encoded = platform::image::encode_webp(
        {bgra.data(), width, height, bytes_per_row, platform::image::ChannelOrder::Bgra}, quality);
    // An encoder failure keeps the encoder's own text after the "encode failed: " prefix.
    if (!encoded) return std::unexpected(CaptureError::encode_failed(encoded.error()));
    return std::move(*encoded);
}

}  // namespace capture::macos
