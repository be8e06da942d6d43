// What a stopped screen recording hands to the front end: the movie and its uploadable pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "video/post_processing.h"

namespace video::macos {

// One uploadable piece of video (shared with the post-processing that cuts movies).
using video::VideoSegmentInfo;

struct VideoStopInfo {
    std::string path;  // the primary movie, valid UTF-8 (invalid bytes replaced)
    uint64_t size_bytes = 0;
    uint64_t duration_ms = 0;  // wall clock from the start to the end of the stop
    std::vector<VideoSegmentInfo> segments;
    std::optional<std::string> video_defect;  // a sentence for the user
    friend bool operator==(const VideoStopInfo&, const VideoStopInfo&) = default;
};

// A JSON object with the keys in declaration order.
base::json::Value to_json(const VideoStopInfo& info);

}  // namespace video::macos
