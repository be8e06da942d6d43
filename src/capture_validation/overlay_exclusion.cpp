/*
 * Checks that the camera overlay stays out of a region recording's pixels. It works out where the
 * overlay would sit in the video, pulls one still per kFrames entry from the recording with
 * ffmpeg, and measures how much pixels change inside that rectangle compared with outside it,
 * across three pairs of stills. check_overlay_exclusion runs extract_stills, which writes the
 * stills into a camera-toggle-frames folder beside the recording, and then compare_stills, which
 * adds one pass-or-fail check with its measurements. discard_stills deletes those files.
 * movie_still_times first maps moments on the scenario's clock onto the movie's own timeline.
 */
#include "capture_validation/overlay_exclusion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/utf8.h"
#include "platform/image/raster.h"
#include "validation/media_tools.h"

namespace capture_validation {

namespace json = base::json;

namespace {

// Halves away from zero, at least `floor`, saturated into 32 bits; a value that is not a number
// takes the floor.
uint32_t nearest_u32(double v, double floor) {
    // Rounds halfway cases away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    v = std::round(v);
    // Written as !(v >= floor) so that NaN, which compares false, also takes the floor; e.g.
    // nearest_u32(0.4, 1) rounds to 0 and returns 1.
    if (!(v >= floor)) v = floor;
    // Values at or beyond 4294967295 saturate, so an out-of-range double is never converted to
    // uint32_t.
    if (v >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(v);
}

// JSON cannot hold NaN or infinity, so such a value is written as null.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

json::Value stats_json(const DiffStats& s) {
    return json::Object{{"inside_mean_abs_delta", number(s.inside_mean_abs_delta)},
                        {"inside_to_outside_ratio", number(s.inside_to_outside_ratio)},
                        {"outside_mean_abs_delta", number(s.outside_mean_abs_delta)}};
}

// Reads the whole file and decodes it to RGBA; either failure is prefixed with "open frame" and
// the path as lossy text.
base::Result<platform::image::RgbaImage> open_frame(const std::filesystem::path& path) {
    const auto fail_open = [&](const std::string& why) {
        return base::fail("open frame ", base::utf8::lossy_path(path), ": ", why);
    };
    // Passes a limit of 1 GiB (1 << 30 bytes) to the read.
    auto bytes = base::read_regular_file(path, uint64_t(1) << 30);
    if (!bytes) return fail_open(bytes.error());
    auto image = platform::image::decode_image(
        std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!image) return fail_open(image.error());
    return std::move(*image);
}

}  // namespace

OverlayRect expected_overlay_rect(uint32_t region_w, uint32_t region_h, uint32_t video_w, uint32_t video_h,
                                  double logical_w, double logical_h) {
    // Scale from region points to video pixels on each axis; e.g. a 1000-point-wide region
    // recorded 2000 pixels wide gives sx = 2.
    const double sx = double(video_w) / double(region_w);
    const double sy = double(video_h) / double(region_h);
    // Mirrors the 16-point inset from the region's top-right corner. A 1000x500 region at
    // 2000x1000 with a 200x150 overlay gives x = 2*(1000-200-16) = 1568, y = 32, w = 400, h = 300.
    // The floor of 1 keeps w and h non-zero.
    return OverlayRect{
        .x = nearest_u32(sx * (double(region_w) - logical_w - 16.0), 0),
        .y = nearest_u32(sy * 16.0, 0),
        .w = nearest_u32(logical_w * sx, 1),
        .h = nearest_u32(logical_h * sy, 1),
    };
}

StillTimes movie_still_times(const StillClock& clock, std::optional<double> movie_seconds) {
    StillTimes times = clock.since_start;
    // Without a positive stop time and a positive movie length, the times since start are returned
    // unchanged.
    if (clock.stop <= 0 || !movie_seconds || !(*movie_seconds > 0)) return times;
    // Taking the movie to end at the stop puts its start movie_seconds earlier on the clock. E.g.
    // stop 12 and movie 10 give late_start 2, so clock times 0, 3, 7, 10 become 0, 1, 5, 8;
    // negatives clamp at 0.
    const double late_start = clock.stop - *movie_seconds;
    for (double& t : times) t = std::max(0.0, t - late_start);
    // The end is only an estimate of where the clock's moments fall (the last picture may be held
    // a little past the stop), and the first show follows the start closely: the movie's first
    // picture is the one moment certain to come before it.
    times[0] = 0.0;
    return times;
}

// Compares two frames pixel by pixel and averages the change separately inside the rectangle and
// outside it.
base::Result<DiffStats> diff_images(const platform::image::RgbaImage& a, const platform::image::RgbaImage& b,
                                    const OverlayRect& rect) {
    // Frames of different sizes fail here instead of being compared with misaligned rows.
    if (a.width != b.width || a.height != b.height) return base::fail("frame dimensions differ");
    // The rectangle is clipped to the frame; widening to 64 bits keeps x + w from wrapping near
    // the uint32 limit.
    const uint64_t x_end = std::min<uint64_t>(a.width, uint64_t(rect.x) + rect.w);
    const uint64_t y_end = std::min<uint64_t>(a.height, uint64_t(rect.y) + rect.h);
    double inside_sum = 0, outside_sum = 0;
    uint64_t inside_count = 0, outside_count = 0;
    for (uint64_t r = 0; r < a.height; ++r) {
        // Treats rows as packed at 4 bytes per pixel, with no padding; alpha is left out of the
        // delta.
        const uint8_t* pa = a.rgba.data() + r * a.width * 4;
        const uint8_t* pb = b.rgba.data() + r * b.width * 4;
        const bool row_inside = r >= rect.y && r < y_end;
        for (uint64_t c = 0; c < a.width; ++c, pa += 4, pb += 4) {
            // Mean absolute difference of R, G and B, from 0 to 255; e.g. (10,20,30) against
            // (13,20,24) gives (3+0+6)/3 = 3.
            const double d = (std::abs(int(pa[0]) - int(pb[0])) + std::abs(int(pa[1]) - int(pb[1])) +
                              std::abs(int(pa[2]) - int(pb[2]))) / 3.0;
            if (row_inside && c >= rect.x && c < x_end) {
                inside_sum += d;
                ++inside_count;
            } else {
                outside_sum += d;
                ++outside_count;
            }
        }
    }
    DiffStats stats;
    // A side with no pixels averages to 0 rather than dividing by zero.
    stats.inside_mean_abs_delta = inside_count == 0 ? 0 : inside_sum / double(inside_count);
    stats.outside_mean_abs_delta = outside_count == 0 ? 0 : outside_sum / double(outside_count);
    // The divisor is at least 0.1, so an unchanged background cannot make the ratio infinite; e.g.
    // inside 5 with outside 0 gives 50.
    stats.inside_to_outside_ratio = stats.inside_mean_abs_delta / std::max(stats.outside_mean_abs_delta, 0.1);
    return stats;
}

// Both files are decoded before comparing; the first open failure is returned as is.
base::Result<DiffStats> diff_stats(const std::filesystem::path& a, const std::filesystem::path& b,
                                   const OverlayRect& rect) {
    auto first = open_frame(a);
    if (!first) return std::unexpected(first.error());
    auto second = open_frame(b);
    if (!second) return std::unexpected(second.error());
    return diff_images(*first, *second, rect);
}

base::Result<std::filesystem::path> extract_frame(const std::filesystem::path& recording,
                                                  const std::filesystem::path& still, double seconds) {
    std::error_code ignored;
    // Any earlier still at this path is removed first, so a file found there afterwards comes from
    // this run.
    std::filesystem::remove(still, ignored);
    char at[32];
    // Seconds with two decimals, e.g. 1.5 becomes "1.50"; because -ss comes before -i, ffmpeg
    // seeks in the input before decoding.
    std::snprintf(at, sizeof at, "%.2f", seconds);
    auto out = base::run({.program = "ffmpeg",
                          .args = {"-hide_banner", "-y", "-ss", at, "-i", validation::media_path_arg(recording),
                                   "-frames:v", "1", validation::media_path_arg(still)},
                          .timeout = validation::kProbeLimit});
    if (!out) return base::fail("spawn ffmpeg: ", out.error());
    // A run that did not succeed is reported with its process status text.
    if (!out->success()) return base::fail("ffmpeg extract frame failed with ", out->status_text());
    return still;
}

base::Result<Stills> extract_stills(const std::filesystem::path& recording, const StillTimes& times) {
    // A recording given as a bare file name puts the frames folder under the working directory.
    const std::filesystem::path parent = recording.has_parent_path() ? recording.parent_path() : ".";
    const std::filesystem::path folder = parent / "camera-toggle-frames";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that cannot be created fails at once.
    if (ec) return base::fail("create frame dir: ", ec.message());

    // A run is mostly the tool's start-up, so all of them start at once. A still whose thread
    // cannot start is extracted on this one.
    std::vector<std::future<base::Result<std::filesystem::path>>> runs;
    for (std::size_t i = 0; i < std::size(kFrames); ++i) {
        // Captures recording by reference; that stays valid because every future is drained below
        // before this function returns.
        auto extract = [&recording, still = folder / kFrames[i].file_name, seconds = times[i]] {
            return extract_frame(recording, still, seconds);
        };
        try {
            runs.push_back(std::async(std::launch::async, extract));
        } catch (const std::system_error&) {
            // A deferred task runs on this thread when get() is called below.
            runs.push_back(std::async(std::launch::deferred, extract));
        }
    }
    Stills stills;
    std::optional<std::string> failure;
    // Every future is waited on even after a failure. Only the first error, in kFrames order, is
    // returned, and the partial map is then dropped.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto still = runs[i].get();
        if (!still && !failure) failure = still.error();
        if (still) stills[kFrames[i].role] = *still;
    }
    if (failure) return std::unexpected(*failure);
    return stills;
}

void discard_stills(const base::Result<Stills>& stills) {
    // A failed extraction yields no paths to remove.
    if (!stills) return;
    std::error_code ignored;
    std::filesystem::path folder;
    for (const auto& [role, path] : *stills) {
        std::filesystem::remove(path, ignored);
        // All stills are written into one folder, so the last parent seen is that folder.
        folder = path.parent_path();
    }
    // Only when nothing else is left in it.
    if (!folder.empty()) std::filesystem::remove(folder, ignored);
}

base::Status check_overlay_exclusion(const std::filesystem::path& recording, uint32_t region_w, uint32_t region_h,
                                     uint32_t video_w, uint32_t video_h, double logical_w, double logical_h,
                                     std::vector<Check>& checks, const StillTimes& times) {
    // An extraction error passes through compare_stills, which returns it before measuring
    // anything.
    return compare_stills(extract_stills(recording, times), recording, region_w, region_h, video_w, video_h, logical_w,
                          logical_h, checks, times);
}

bool overlay_visible(const DiffStats& stats, const OverlayRect& rect, uint32_t frame_w, uint32_t frame_h) {
    // Length of [from, from+size) that falls inside [0, limit); a rectangle starting past the edge
    // counts 0.
    const auto clamp = [](uint32_t from, uint32_t size, uint32_t limit) {
        return from >= limit ? 0 : std::min<uint64_t>(size, limit - from);
    };
    const uint64_t inside = clamp(rect.x, rect.w, frame_w) * clamp(rect.y, rect.h, frame_h);
    const uint64_t outside = uint64_t(frame_w) * frame_h - inside;
    // The outside mean is the baseline only when outside pixels are at least as many as inside
    // ones; otherwise the inside delta is judged alone. E.g. inside 9 and outside 2 give 7, which
    // is tested against kVisibleDelta.
    const double reference = outside >= inside ? stats.outside_mean_abs_delta : 0.0;
    return stats.inside_mean_abs_delta - reference >= kVisibleDelta;
}

base::Status compare_stills(const base::Result<Stills>& stills, const std::filesystem::path& recording,
                            uint32_t region_w, uint32_t region_h, uint32_t video_w, uint32_t video_h, double logical_w,
                            double logical_h, std::vector<Check>& checks, const StillTimes& times) {
    if (!stills) return std::unexpected(stills.error());
    // The same rectangle is used for all three comparisons.
    const OverlayRect rect = expected_overlay_rect(region_w, region_h, video_w, video_h, logical_w, logical_h);

    struct Comparison {
        std::string_view key, a, b;
    };
    // Each pair diffs an earlier still against a later one: overlay shown against the start,
    // hidden against the start, and shown again against hidden.
    constexpr Comparison kComparisons[] = {
        {"camera_on_vs_initial_off", "off", "on"},
        {"camera_hidden_vs_initial_off", "off", "hidden"},
        {"camera_on_again_vs_hidden", "hidden", "on_again"},
    };
    json::Object details;
    bool excluded = true;
    for (const auto& comparison : kComparisons) {
        auto stats = diff_stats(stills->at(comparison.a), stills->at(comparison.b), rect);
        // A frame that cannot be read ends the check with an error and adds no record.
        if (!stats) return std::unexpected(stats.error());
        // A single comparison where the overlay is visible fails the check; all three are still
        // measured and recorded.
        excluded &= !overlay_visible(*stats, rect, video_w, video_h);
        details.push_back({std::string(comparison.key), stats_json(*stats)});
    }
    details.push_back({"expected", json::Value("camera overlay window should be excluded from screen-capture pixels")});
    details.push_back({"expected_overlay_rect",
                       json::Object{{"h", json::Value(rect.h)},
                                    {"logical_h", number(logical_h)},
                                    {"logical_w", number(logical_w)},
                                    {"w", json::Value(rect.w)},
                                    {"x", json::Value(rect.x)},
                                    {"y", json::Value(rect.y)}}});
    // Keys in ascending order, as the details write theirs.
    details.push_back({"frame_seconds", json::Object{{"hidden", number(times[2])},
                                                     {"off", number(times[0])},
                                                     {"on", number(times[1])},
                                                     {"on_again", number(times[3])}}});
    json::Object frames;
    for (const auto& [role, path] : *stills) frames.push_back({std::string(role), json::Value(base::utf8::lossy_path(path))});
    details.push_back({"frames", std::move(frames)});

    constexpr std::string_view kName = "camera_overlay_excluded_from_recording";
    // The recording itself, not the stills, becomes the check's artifact.
    checks.push_back(excluded ? passed(kName, std::move(details), recording)
                              : failed(kName, std::move(details), recording));
    return {};
}

}  // namespace capture_validation
