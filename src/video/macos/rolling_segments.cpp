#include "video/macos/rolling_segments.h"

#include <cstdio>

#include "base/utf8.h"
#include "video/macos/recording_slot.h"

namespace video::macos {

RollingSegments RollingSegments::create(const std::filesystem::path& primary) {
    RollingSegments rolling;
    rolling.dir = primary.has_parent_path() ? primary.parent_path() : std::filesystem::temp_directory_path();
    const std::string stem = primary.stem().string();
    rolling.stem = !stem.empty() && base::utf8::is_valid(stem) ? stem : "mivor-recording";
    return rolling;
}

std::string segment_file_name(const std::string& stem, uint32_t index) {
    char number[16];
    std::snprintf(number, sizeof number, "%04u", index);
    return stem + ".live-segment-" + number + ".mov";
}

base::Status start_next_sck_segment(platform::capture::CaptureStream&, RollingSegments&, uint64_t) {
    return base::fail("macOS computer-audio recording requires ScreenCaptureKit recording output (macOS 15 or newer).");
}

base::Result<std::vector<VideoSegmentInfo>> drain_sck_segments(ScreenCaptureKitActive& session, uint64_t length_ms,
                                                               bool forced) {
    if ((length_ms == 0 && !forced) || session.writer) return std::vector<VideoSegmentInfo>{};
    if (!session.rolling) session.rolling = RollingSegments::create(session.path);
    RollingSegments& rolling = *session.rolling;
    // No segment ever runs without recording outputs, so a forced drain has nothing to end.
    if (rolling.failed || forced) return std::vector<VideoSegmentInfo>{};
    if (!rolling.current) {
        if (auto started = start_next_sck_segment(*session.stream, rolling, 0); !started) {
            rolling.failed = true;
            return std::unexpected(started.error());
        }
    }
    return std::vector<VideoSegmentInfo>{};
}

}  // namespace video::macos
