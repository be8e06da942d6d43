// A recording found again after its process ended without stopping it, as the front end is
// offered it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/value.h"

namespace video {

// An orphaned recording smaller than this holds nothing worth offering.
inline constexpr uint64_t kMinimumOrphanBytes = 4096;

struct RecoveryInfo {
    std::string path;  // a movie, or the extracted .audio.m4a of an audio-only recording
    uint64_t size_bytes = 0;
    base::json::u128 started_at_ms = 0;
    bool with_audio = false;
    std::optional<std::string> draft_share_id;
    friend bool operator==(const RecoveryInfo&, const RecoveryInfo&) = default;
};

// Keys in declaration order.
base::json::Value to_json(const RecoveryInfo& info);

}  // namespace video
