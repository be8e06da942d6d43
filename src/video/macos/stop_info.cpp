/*
 * Turns a VideoStopInfo into a JSON object, converting each segment with its own to_json and
 * passing the optional defect to json::Value.
 */
#include "video/macos/stop_info.h"

namespace video::macos {
namespace json = base::json;

json::Value to_json(const VideoStopInfo& info) {
    json::Array segments;
    for (const auto& s : info.segments) segments.push_back(to_json(s));
    return json::Object{
        {"path", info.path},
        {"size_bytes", info.size_bytes},
        {"duration_ms", info.duration_ms},
        {"segments", std::move(segments)},
        {"video_defect", json::Value(info.video_defect)},
    };
}

}  // namespace video::macos
