// Audio-only movies that nothing names any more (their sound was extracted, or recovery gave up
// on them) are cleared away at start-up; extracted voice notes are the user's and stay.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace audio_only::macos {

inline constexpr std::chrono::seconds kStaleArtifactAge{604'800};

// Deletes the files directly in D/recordings named "mivor-audio-*.mov" last modified more than
// 7 days ago, except the one the breadcrumb names; answers how many went. Never fails: whatever cannot be read or deleted is skipped.
uint64_t prune_stale_artifacts(const std::filesystem::path& data_dir);

}  // namespace audio_only::macos
