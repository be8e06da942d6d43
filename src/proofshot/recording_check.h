// One real screen recording through the engine, judged for size, streams,
// microphone signal and pixel size.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/json/value.h"
#include "proofshot/check.h"
#include "proofshot/engine.h"
#include "proofshot/targets.h"
#include "video/scope.h"

namespace proofshot {

// How long each recording runs between start and stop.
inline constexpr std::chrono::milliseconds kRecordingLength{1800};
// A smaller movie cannot hold 1.8 s of moving video.
inline constexpr uint64_t kSmallestRecording = 4096;

struct RecordingRequest {
    std::string_view name;
    video::VideoScope scope;
    bool with_audio = false;
    std::filesystem::path artifact_dir;
    std::filesystem::path artifact;  // where the finished movie is copied
    std::optional<PixelSize> expected;
    base::json::Value selected_scope;  // the target's description
};

// Records, stops, copies the movie to the artifact path and judges the copy.
// Never fails: the first step that goes wrong decides a failed check.
Check recording_check(Engine& engine, base::Sleeper& sleeper, RecordingRequest request);

// Within 2 pixels of the expected size on both axes, or of twice it on both
// (a capture at twice the scale); twice a size saturates at 2^32 - 1.
bool recording_dimensions_match(uint32_t actual_width, uint32_t actual_height, uint32_t expected_width,
                                uint32_t expected_height);

}  // namespace proofshot
