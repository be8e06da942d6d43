/*
 * Serialises a RecoveryInfo as a JSON object, with started_at_ms written as a JSON integer.
 */
#include "video/recovery_info.h"

namespace video {

base::json::Value to_json(const RecoveryInfo& info) {
    namespace json = base::json;
    return json::Object{
        {"path", info.path},
        {"size_bytes", json::Value(info.size_bytes)},
        {"started_at_ms", json::Value(json::Integer{false, info.started_at_ms})},
        {"with_audio", info.with_audio},
        {"draft_share_id", json::Value(info.draft_share_id)},
    };
}

}  // namespace video
