// The frame-grabber role: still pictures taken out of a movie at chosen
// times, as a viewer would show them (display rotation applied), in RGBA.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace platform::media {

struct GrabbedFrame {
    image::RgbaImage picture;
    double seconds = 0;  // the frame's own time in the movie
};

// Not thread-safe: one caller at a time.
class FrameGrabber {
public:
    virtual ~FrameGrabber() = default;
    // The picture a viewer shows at `seconds`: the latest frame at or before
    // it, however long ago it came (a still screen's movie has a picture
    // only every second or so). For a time before the first frame, that frame
    // when it lies no more than the tolerance after; none otherwise.
    // The error is the decoder's text.
    virtual base::Result<std::optional<GrabbedFrame>> frame_at(double seconds) = 0;
    // The video track's length as the movie's header gives it (0 when it
    // gives none): enough to aim at, not to trust for a damaged movie.
    virtual double duration_seconds() const = 0;
};

inline constexpr double kGrabTolerance = 0.25;
// A tolerance under which a time before the first frame takes that frame.
inline constexpr double kAnyFrame = std::numeric_limits<double>::infinity();

// Pictures larger than any display the program records (a side past 16384 pixels, or more pixels
// than 8192 x 8192) are not decoded: one such frame holds gigabytes, and a picture that small
// declares costs a page a few bytes to make.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{8192} * 8192;
// Begins the error of such a picture, which a caller tells the user rather than skipping it.
inline constexpr std::string_view kOversizedPicture = "the picture is larger than any display mivor records";

// The error is why the movie cannot be read, "no video track", or kOversizedPicture and the size.
base::Result<std::unique_ptr<FrameGrabber>> open_frame_grabber(const std::filesystem::path& movie,
                                                                double tolerance = kGrabTolerance);

}  // namespace platform::media
