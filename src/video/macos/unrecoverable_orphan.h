// Movies of the capture stream that recovery could not make playable are kept for a while in
// D/recordings/unrecoverable, with a notice for the front end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json/value.h"
#include "base/result.h"

namespace video::macos {

inline constexpr const char* kUnrecoverableFolder = "unrecoverable";
// How long a set-aside movie is kept, counted from when it was set aside.
inline constexpr std::chrono::seconds kUnrecoverableRetention{1'209'600};

// Moves the movie, which must lie inside D/recordings, into D/recordings/unrecoverable
// (replacing a file of its name), prunes that folder of entries older than the retention,
// reports it and writes the notice. The folders are reached without following links: an
// `unrecoverable` that is a link is refused, never pruned. Errors:
// "create unrecoverable recordings dir: ", "capture-stream orphan has no filename",
// "replace unrecoverable orphan: ", "preserve unrecoverable capture-stream orphan: " (also
// "… the movie lies outside the recordings folder").
base::Status preserve_unrecoverable_sck_orphan(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& movie, uint64_t size_bytes,
                                               base::json::u128 started_at_ms,
                                               const std::optional<std::string>& draft_share_id);

}  // namespace video::macos
