// The notice of a recording that could not be recovered: D/recording-unrecoverable.json holds
// the latest one until the front end takes it, so each reaches the front end once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace video {

inline constexpr const char* kUnrecoverableNoticeFile = "recording-unrecoverable.json";

struct UnrecoverableRecordingNotice {
    std::string path;  // the set-aside movie (an audio-only movie stays where it was)
    base::json::u128 started_at_ms = 0;
    std::optional<std::string> draft_share_id;
    friend bool operator==(const UnrecoverableRecordingNotice&, const UnrecoverableRecordingNotice&) = default;
};

// Keys in declaration order.
base::json::Value to_json(const UnrecoverableRecordingNotice& notice);
base::Result<UnrecoverableRecordingNotice> decode_unrecoverable_notice(std::string_view bytes);

// Replaces the notice file with this notice. Reports its own failures to telemetry.
void write_unrecoverable_notice(const std::filesystem::path& data_dir, const std::string& path,
                                base::json::u128 started_at_ms, const std::optional<std::string>& draft_share_id);

// The notice, deleting its file: none when there is no file (left alone when it cannot be
// read) or when it holds no notice (deleted all the same).
std::optional<UnrecoverableRecordingNotice> take_unrecoverable_notice(const std::filesystem::path& data_dir);

}  // namespace video
