// What a stopped screen recording hands to the front end: the movie and its uploadable pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"

namespace video::macos {

inline constexpr const char* kQuickTimeContentType = "video/quicktime";

// One uploadable piece of video.
struct VideoSegmentInfo {
    uint32_t index = 0;
    std::string path;  // valid UTF-8 (invalid bytes replaced)
    uint64_t size_bytes = 0;
    uint64_t start_ms = 0;  // on the recording's time line
    uint64_t end_ms = 0;
    std::string content_type = kQuickTimeContentType;
    friend bool operator==(const VideoSegmentInfo&, const VideoSegmentInfo&) = default;
};

struct VideoStopInfo {
    std::string path;  // the primary movie, valid UTF-8 (invalid bytes replaced)
    uint64_t size_bytes = 0;
    uint64_t duration_ms = 0;  // wall clock from the start to the end of the stop
    std::vector<VideoSegmentInfo> segments;
    std::optional<std::string> video_defect;  // a sentence for the user
    friend bool operator==(const VideoStopInfo&, const VideoStopInfo&) = default;
};

// JSON objects with the keys in declaration order.
base::json::Value to_json(const VideoSegmentInfo& segment);
base::json::Value to_json(const VideoStopInfo& info);

}  // namespace video::macos
