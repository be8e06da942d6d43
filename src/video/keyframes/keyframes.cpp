/*
 * Picks frame times across a movie, grabs a picture at each, scales it to at most kMaxSide and
 * encodes it as WebP, handing each result to a sink as soon as it is made. each_evenly_spaced and
 * each_at_times stream results to the sink and stop at the first sink or encoding error. extract
 * and extract_at_times collect the same stream into a vector. Movies of 2 s or less or of unknown
 * length yield nothing rather than an error, and so do movies whose grabber fails to open for any
 * reason other than an oversized picture.
 */
#include "video/keyframes/keyframes.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "platform/image/raster.h"
#include "platform/image/webp.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/movie_probe.h"

namespace video::keyframes {
namespace {

using platform::image::RgbaImage;

// The movie's duration, or none when it is too short or unknown for keyframes.
std::optional<double> usable_duration(const std::filesystem::path& movie) {
    const auto durations = platform::media::probe_durations(movie);
    // A probe failure, a non-finite length, or a length of 2 s or less all mean no keyframes, not
    // an error.
    if (!durations || !std::isfinite(durations->movie_seconds) || durations->movie_seconds <= 2) return std::nullopt;
    return durations->movie_seconds;
}

base::Result<std::vector<uint8_t>> webp_of(const RgbaImage& frame) {
    // The stride of width*4 treats the RGBA buffer as tightly packed, four bytes a pixel.
    return platform::image::encode_webp({.data = frame.rgba.data(), .width = frame.width, .height = frame.height,
                                         .stride = frame.width * 4, .order = platform::image::ChannelOrder::Rgba},
                                        kWebpQuality);
}

base::Result<std::vector<uint8_t>> encode(const RgbaImage& frame) {
    const platform::image::Size size = keyframe_size({frame.width, frame.height});
    // Frames already within kMaxSide are encoded as they are, without the Lanczos resize.
    if (size == platform::image::Size{frame.width, frame.height}) return webp_of(frame);
    auto scaled = platform::image::resize_lanczos3(frame, size);
    if (!scaled) return base::fail("scale keyframe: ", scaled.error());
    return webp_of(*scaled);
}

}  // namespace

std::vector<double> evenly_spaced_times(double duration) {
    if (!std::isfinite(duration) || duration <= 2) return {};
    // One keyframe per 6 s, between 4 and 60. A 30 s movie gets 5, at 5, 10, 15, 20 and 25 s; a 3
    // s movie rounds to 1 and is raised to 4.
    const int n = int(std::clamp(std::round(duration / 6), 4.0, 60.0));
    std::vector<double> times;
    // Dividing by n+1 keeps both ends out, so no time is 0 or the full duration.
    for (int i = 0; i < n; ++i) times.push_back(duration * (i + 1) / (n + 1));
    return times;
}

platform::image::Size keyframe_size(platform::image::Size frame) {
    if (std::max(frame.width, frame.height) <= kMaxSide) return frame;
    return platform::image::fit_within(frame, kMaxSide, kMaxSide);
}

base::Status each_evenly_spaced(const std::filesystem::path& movie, const KeyframeSink& take) {
    if (!base::utf8::is_valid(movie.native())) return base::fail("video path is not valid UTF-8");
    const auto duration = usable_duration(movie);
    // A movie that is too short or of unknown length gives success with no keyframes.
    if (!duration) return {};
    return each_at_times(movie, evenly_spaced_times(*duration), take);
}

base::Status each_at_times(const std::filesystem::path& movie, const std::vector<double>& times,
                           const KeyframeSink& take) {
    // An empty list succeeds without touching the movie, even when its path is invalid.
    if (times.empty()) return {};
    if (times.size() > kMaxTimes)
        return base::fail("at most ", std::to_string(kMaxTimes), " times a call (", std::to_string(times.size()),
                          " asked)");
    if (!base::utf8::is_valid(movie.native())) return base::fail("video path is not valid UTF-8");
    const auto duration = usable_duration(movie);
    if (!duration) return {};
    auto grabber = platform::media::open_frame_grabber(movie);
    // A movie without readable pictures yields no frames, like every time failing; one whose
    // pictures are too large to decode says so.
    if (!grabber) {
        if (grabber.error().starts_with(platform::media::kOversizedPicture)) return std::unexpected(grabber.error());
        return {};
    }
    for (size_t i = 0; i < times.size(); ++i) {
        const double t = times[i];
        // Out-of-range times are skipped, not failed, and later frames keep their own position i
        // as their index.
        if (!std::isfinite(t) || t < 0 || t >= *duration) continue;
        auto frame = (*grabber)->frame_at(t);
        // A frame that cannot be read, whether from an error or an empty result, is skipped like
        // an out-of-range time.
        if (!frame || !*frame) continue;
        auto webp = encode((*frame)->picture);
        // An encoding failure stops the whole run; frames already handed over stay with the sink.
        if (!webp) return std::unexpected(webp.error());
        // The frame's own time is reported when it is finite, and the asked time otherwise.
        const double shown = std::isfinite((*frame)->seconds) ? (*frame)->seconds : t;
        // Releases the decoded picture before the sink runs, so only the WebP bytes are held
        // during take.
        frame->reset();
        // A sink error ends the loop and is returned as it is.
        if (auto taken = take({uint32_t(i), shown, std::move(*webp)}); !taken) return taken;
    }
    return {};
}

namespace {

template <class Each>
base::Result<std::vector<KeyframeOut>> gathered(Each&& each) {
    // Runs the streaming form with a sink that only appends, so a failure part-way throws away the
    // frames gathered so far.
    std::vector<KeyframeOut> out;
    auto done = each([&](KeyframeOut keyframe) -> base::Status {
        out.push_back(std::move(keyframe));
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return out;
}

}  // namespace

base::Result<std::vector<KeyframeOut>> extract(const std::filesystem::path& movie) {
    return gathered([&](const KeyframeSink& take) { return each_evenly_spaced(movie, take); });
}

base::Result<std::vector<KeyframeOut>> extract_at_times(const std::filesystem::path& movie,
                                                        const std::vector<double>& times) {
    return gathered([&](const KeyframeSink& take) { return each_at_times(movie, times, take); });
}

}  // namespace video::keyframes
