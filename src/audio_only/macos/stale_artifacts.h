// Audio-only movies and extracts that nothing names any more are cleared away at start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace audio_only::macos {

inline constexpr std::chrono::seconds kStaleArtifactAge{604'800};

// Deletes the files directly in D/recordings named "mivor-audio-*.mov" or "mivor-audio-*.m4a"
// last modified more than 7 days ago, except the one the breadcrumb names; answers how many
// went. Never fails: whatever cannot be read or deleted is skipped.
uint64_t prune_stale_artifacts(const std::filesystem::path& data_dir);

}  // namespace audio_only::macos
