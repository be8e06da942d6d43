// Proof from the movie itself that the camera overlay stayed out of the recorded pixels: four
// stills (overlay not yet shown, shown, hidden, shown again) are compared inside the rectangle
// where the overlay would appear and outside it. The stills are taken in the middle of the
// moments the scenario's own clock recorded for each state, so a slow overlay cannot push a
// state past a still; fixed times serve a caller that has none.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture_validation/check.h"
#include "platform/image/rgba_image.h"

namespace capture_validation {

// Where the overlay would appear in the video's pixels: 16 points in from the region's top-right
// corner, with its logical size, scaled per axis.
struct OverlayRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
    friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

struct DiffStats {
    double inside_mean_abs_delta = 0;
    double outside_mean_abs_delta = 0;
    double inside_to_outside_ratio = 0;  // inside ÷ max(outside, 0.1)
    friend bool operator==(const DiffStats&, const DiffStats&) = default;
};

// One still of the check: its role, file name and fixed time into the recording.
struct FrameSpec {
    std::string_view role;
    std::string_view file_name;
    double seconds;
};
inline constexpr FrameSpec kFrames[] = {
    {"off", "00-camera-off.png", 0.35},
    {"on", "01-camera-on.png", 2.2},
    {"hidden", "02-camera-hidden.png", 3.85},
    {"on_again", "03-camera-on-again.png", 5.4},
};

// The stills' times into the recording, in kFrames order.
using StillTimes = std::array<double, std::size(kFrames)>;
inline constexpr StillTimes kFixedStillTimes{kFrames[0].seconds, kFrames[1].seconds, kFrames[2].seconds,
                                             kFrames[3].seconds};

// The stills' moments as a recording's own clock saw them: seconds after the recorder's start
// returned, and when the stop was asked (0: unknown).
struct StillClock {
    StillTimes since_start = kFixedStillTimes;
    double stop = 0;
};
// The stills' times into the movie. The movie ends at the stop (its last picture is held until
// then) but may begin a while after the start returned, so the moments are counted back from the
// movie's end when its length and the stop are known; none is before the movie's start. The
// first ("off") is then the movie's first picture.
StillTimes movie_still_times(const StillClock& clock, std::optional<double> movie_seconds);

// A comparison whose inside mean exceeds its outside mean by this or more, in any comparison,
// means the overlay was captured.
inline constexpr double kVisibleDelta = 4.0;

// Whether the rectangle changed beyond what the rest of the frame did. The outside is the
// reference: what changes the whole picture alike (the encoder's quality on a busy wallpaper, a
// desktop that dims or repaints) is no sign of the overlay, while the overlay's picture changes
// its rectangle alone. Where the rectangle leaves less of a `frame_w` x `frame_h` frame outside
// than it holds (an overlay a window manager stretched over the screen), the outside is no
// reference and the inside mean decides alone.
bool overlay_visible(const DiffStats& stats, const OverlayRect& rect, uint32_t frame_w, uint32_t frame_h);

OverlayRect expected_overlay_rect(uint32_t region_w, uint32_t region_h, uint32_t video_w, uint32_t video_h,
                                  double logical_w, double logical_h);

// The mean per-pixel difference (of R, G and B; alpha ignored) inside and outside the rectangle,
// clamped to the frame. Fails with "frame dimensions differ".
base::Result<DiffStats> diff_images(const platform::image::RgbaImage& a, const platform::image::RgbaImage& b,
                                    const OverlayRect& rect);
// The same over two stills on disk; "open frame <path>: …" when one cannot be read.
base::Result<DiffStats> diff_stats(const std::filesystem::path& a, const std::filesystem::path& b,
                                   const OverlayRect& rect);

// One frame of the recording at `seconds` (written with two decimals) as a PNG still. A still
// left by an earlier run is removed first, so a failed extraction can never be compared.
base::Result<std::filesystem::path> extract_frame(const std::filesystem::path& recording,
                                                  const std::filesystem::path& still, double seconds);

// The stills of one recording by role ("off", "on", "hidden", "on_again").
using Stills = std::map<std::string_view, std::filesystem::path>;

// Extracts every still into "camera-toggle-frames" beside the recording, all at once. The first
// failure in frame order is the answer.
base::Result<Stills> extract_stills(const std::filesystem::path& recording,
                                    const StillTimes& times = kFixedStillTimes);
// Removes stills no check compared, and their folder when nothing else is in it.
void discard_stills(const base::Result<Stills>& stills);

// Extracts the stills, compares them and appends "camera_overlay_excluded_from_recording".
base::Status check_overlay_exclusion(const std::filesystem::path& recording, uint32_t region_w, uint32_t region_h,
                                     uint32_t video_w, uint32_t video_h, double logical_w, double logical_h,
                                     std::vector<Check>& checks, const StillTimes& times = kFixedStillTimes);
// The comparison on stills extracted already (at `times`, written into the details as
// "frame_seconds"); an extraction that failed is the error answered.
base::Status compare_stills(const base::Result<Stills>& stills, const std::filesystem::path& recording,
                            uint32_t region_w, uint32_t region_h, uint32_t video_w, uint32_t video_h, double logical_w,
                            double logical_h, std::vector<Check>& checks, const StillTimes& times = kFixedStillTimes);

}  // namespace capture_validation
