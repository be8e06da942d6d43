/*
 * Chooses the capture targets and runs the three screenshot checks. choose_targets picks a
 * display, a region inside it and possibly a window. Each check asks the engine for WebP bytes;
 * write_and_describe_webp writes them, decodes them, tests a sample of pixels for flatness and
 * returns a description. with_target attaches the target's own description, and judged compares
 * the decoded size with the expected size within a per-check tolerance: 2 pixels for fullscreen
 * and window, 0 for the region. Engine errors fail without an artifact; any later failure names
 * the file.
 */
#include "proofshot/screenshot_checks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/utf8.h"
#include "proofshot/artifact_files.h"
#include "platform/image/webp_decoder.h"
#include "proofshot/json_fields.h"

namespace proofshot {

using base::json::Object;
using base::json::Value;

namespace {

constexpr const char* kFullscreenName = "capture_fullscreen_pixels";
constexpr const char* kRegionName = "capture_region_pixels";
constexpr const char* kWindowName = "capture_window_pixels";

// Whether any of the first pixels after the first differs from it in any byte.
bool non_uniform(const platform::image::DecodedImage& image) {
    // Each pixel spans `channels` consecutive bytes, and pixel 0 is the reference.
    const size_t pixel = image.channels;
    const size_t pixels = image.pixels.size() / pixel;
    // Only the first kFlatTestPixels pixels after pixel 0 are compared, so an image that varies
    // only beyond them reads as flat; an image with no pixels is not non-uniform.
    const size_t last = std::min(pixels, kFlatTestPixels + 1);
    for (size_t i = 1; i < last; ++i)
        if (std::memcmp(&image.pixels[i * pixel], &image.pixels[0], pixel) != 0) return true;
    return false;
}

// The description with the target's description added under `key`.
Value with_target(Value description, const char* key, Value target) {
    // A description that is not an object comes back unchanged, without the target.
    if (auto* members = std::get_if<Object>(&description.data)) members->push_back({key, std::move(target)});
    return description;
}

// The status a screenshot of `actual` size gets against `expected`: within
// `tolerance` pixels on both axes passes.
Check judged(const char* name, Value description, PixelSize expected, uint32_t tolerance,
             const char* mismatch, const std::filesystem::path& artifact) {
    // The size comes from the description's width and height, which are the decoded image's
    // dimensions.
    const PixelSize actual = pixel_size_of(description, "width", "height");
    // With tolerance 2, 1918 against 1920 passes and 1917 fails; the region's tolerance 0 demands
    // an exact match.
    const auto off = [&](uint32_t a, uint32_t e) { return (a > e ? a - e : e - a) > tolerance; };
    if (off(actual.width, expected.width) || off(actual.height, expected.height))
        return failed(name, Object{{"details", std::move(description)}, {"error", mismatch}}, artifact);
    return passed(name, std::move(description), artifact);
}

}  // namespace

Targets choose_targets(std::vector<MonitorInfo> displays, std::vector<WindowInfo> windows) {
    // The chosen window is copied out, so the target does not point into the windows vector.
    Targets targets{.displays = std::move(displays), .windows = std::move(windows)};
    targets.display = select_display(targets.displays);
    targets.region = validation_region(targets.display);
    if (const WindowInfo* window = select_window(targets.windows)) targets.window = *window;
    return targets;
}

base::Result<Value> write_and_describe_webp(std::span<const uint8_t> webp, const std::filesystem::path& artifact,
                                            bool reject_flat) {
    // The bytes are written before decoding, so an image that fails to decode or is flat still
    // leaves its file for the failure's artifact.
    if (auto written = write_bytes(artifact, webp); !written)
        return base::fail("write ", base::utf8::lossy_path(artifact), ": ", written.error());
    auto image = platform::image::decode_webp(
        std::string_view(reinterpret_cast<const char*>(webp.data()), webp.size()));
    if (!image) return base::fail("decode webp failed");
    const bool varied = non_uniform(*image);
    // With reject_flat false, a flat image passes this step and reports non_uniform_pixels as
    // false.
    if (!varied && reject_flat) return base::fail("captured image appears to be a single flat color");
    return Value(Object{
        {"height", image->height},
        {"non_uniform_pixels", varied},
        {"path", base::utf8::lossy_path(artifact)},
        {"size_bytes", webp.size()},
        {"width", image->width},
    });
}

Check fullscreen_check(Engine& engine, const Targets& targets, const std::filesystem::path& artifact_dir) {
    const MonitorInfo& display = targets.display;
    auto image = engine.capture_fullscreen_image(display.id);
    // An engine error means no file was written, so the failure has no artifact.
    if (!image) return without_artifact(kFullscreenName, CheckStatus::Failed, Object{{"error", image.error()}});
    const auto artifact = artifact_dir / "native-fullscreen.webp";
    auto description = write_and_describe_webp(*image, artifact, true);
    if (!description) return failed(kFullscreenName, Object{{"error", description.error()}}, artifact);
    return judged(kFullscreenName,
                  with_target(std::move(*description), "selected_display", display_description(display)),
                  expected_pixel_size(display.width, display.height, display.scale_factor), 2,
                  "captured dimensions did not match selected fullscreen display", artifact);
}

Check region_check(Engine& engine, const Targets& targets, const std::filesystem::path& artifact_dir) {
    const Region& region = targets.region;
    const double scale = targets.display.scale_factor;
    auto image = engine.capture_region_image(region.x, region.y, region.w, region.h);
    if (!image) return without_artifact(kRegionName, CheckStatus::Failed, Object{{"error", image.error()}});
    const auto artifact = artifact_dir / "native-region.webp";
    // The region check accepts a flat capture, unlike the fullscreen and window checks.
    auto description = write_and_describe_webp(*image, artifact, false);
    if (!description) return failed(kRegionName, Object{{"error", description.error()}}, artifact);
    return judged(kRegionName,
                  with_target(std::move(*description), "selected_region", region_description(region, scale)),
                  expected_pixel_size(region.w, region.h, scale), 0,
                  "captured dimensions did not match selected region", artifact);
}

Check window_check(Engine& engine, const Targets& targets, const std::filesystem::path& artifact_dir) {
    if (!targets.window)
        return without_artifact(kWindowName, CheckStatus::Skipped,
                                Object{{"reason", "no eligible windows returned"}});
    const WindowInfo& window = *targets.window;
    // window_scale chooses the scale from the displays; the expected size below depends on it.
    const double scale = window_scale(window, targets.displays, targets.display);
    auto image = engine.capture_window_image(window.id);
    if (!image)
        return without_artifact(kWindowName, CheckStatus::Failed,
                                Object{{"error", image.error()}, {"window_id", window.id}});
    const auto artifact = artifact_dir / "native-window.webp";
    auto description = write_and_describe_webp(*image, artifact, true);
    if (!description)
        return failed(kWindowName, Object{{"error", description.error()}, {"window_id", window.id}}, artifact);
    Value described = with_target(std::move(*description), "selected_window", window_description(window, scale));
    // The content-window test runs after capture and write, so the failure carries both the file
    // and the full description.
    if (!is_content_window(window))
        return failed(kWindowName,
                      Object{{"details", std::move(described)},
                             {"error",
                              "selected window is an untitled shallow helper strip, not a user-visible "
                              "content window"}},
                      artifact);
    // The expected size is the window's reported size converted at the chosen scale, with 2 pixels
    // of tolerance.
    return judged(kWindowName, std::move(described), expected_pixel_size(window.width, window.height, scale), 2,
                  "captured dimensions did not match selected window", artifact);
}

}  // namespace proofshot
