// A screen recording orphaned by a crash or a forced quit: the movie named by
// recording-state.json, offered as it is, rewritten into a playable copy, or set aside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "video/macos/persisted_state.h"
#include "video/recovery_info.h"

namespace video::macos {

// What recording-state.json in `data_dir` leads to: the movie to offer (the breadcrumb kept
// while it names it), or nothing (an empty, broken or dangling breadcrumb is deleted; a movie
// that cannot be made playable is set aside with a notice). A recorder tool still running from
// the crashed process is told to finish its movie first and waited for up to 30 s. Never fails.
// Blocking: waits on the tool and on remuxes.
base::Result<std::optional<RecoveryInfo>> recover_orphan(const std::filesystem::path& data_dir);

// The file to offer for a readable movie of the capture stream, and its size.
struct OfferedFile {
    std::string path;
    uint64_t size_bytes = 0;
    friend bool operator==(const OfferedFile&, const OfferedFile&) = default;
};

// Rewrites the readable movie into "<stem>.recovered.mov" with one audio track, repoints the
// breadcrumb at `state_path` to it and deletes the source; the movie as it is when that fails.
// A movie already named "*.recovered.mov" is answered as it is. Never fails.
OfferedFile normalize_sck_orphan(const std::filesystem::path& state_path, const PersistedState& state,
                                 const std::filesystem::path& movie, uint64_t size_bytes);

// Deletes the file (only inside D/recordings) and the screen recording's breadcrumb (only while
// no screen recording runs). Every failure is ignored.
void discard_orphan(const std::filesystem::path& data_dir, const std::filesystem::path& file);

}  // namespace video::macos
