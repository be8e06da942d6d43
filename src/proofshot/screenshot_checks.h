// The three screenshot checks: the selected display, the validation region and
// the selected window, each stored as WebP in the artifacts folder and judged
// for its pixel size and (display and window) for not being one flat colour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "proofshot/check.h"
#include "proofshot/engine.h"
#include "proofshot/targets.h"

namespace proofshot {

// The targets of a run whose display listing found a display.
struct Targets {
    std::vector<MonitorInfo> displays;  // not empty
    std::vector<WindowInfo> windows;
    MonitorInfo display;            // select_display
    Region region;                  // validation_region of `display`
    std::optional<WindowInfo> window;  // select_window; none for no windows
};
Targets choose_targets(std::vector<MonitorInfo> displays, std::vector<WindowInfo> windows);

// At most this many pixels after the first are compared with it.
inline constexpr size_t kFlatTestPixels = 20'000;

// Writes the screenshot to `artifact` and describes it: {"height",
// "non_uniform_pixels", "path", "size_bytes", "width"}. Fails with "write ",
// the path, ": " and the system's text; "decode webp failed"; or, when
// `reject_flat` is set and the image is one colour, "captured image appears to
// be a single flat color" (the file stays).
base::Result<base::json::Value> write_and_describe_webp(std::span<const uint8_t> webp,
                                                        const std::filesystem::path& artifact,
                                                        bool reject_flat);

Check fullscreen_check(Engine& engine, const Targets& targets, const std::filesystem::path& artifact_dir);
Check region_check(Engine& engine, const Targets& targets, const std::filesystem::path& artifact_dir);
Check window_check(Engine& engine, const Targets& targets, const std::filesystem::path& artifact_dir);

}  // namespace proofshot
