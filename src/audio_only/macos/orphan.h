// An audio-only recording left behind: a movie whose process died, or audio extracted from one
// (by an earlier scan, or by a stop that died before it finished) that the front end has neither
// kept nor discarded yet, named by audio-recording-state.json.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "video/recovery_info.h"

namespace audio_only::macos {

// The extracted audio to offer (made from the movie when needed, the breadcrumb repointed at
// it and kept), or nothing (a broken or dangling breadcrumb is deleted; media that cannot be
// recovered stays where it is, with a notice). Errors: "encode recovered audio state: ",
// "write recovered audio state: " and why. Blocking: exports and extracts.
base::Result<std::optional<video::RecoveryInfo>> recover_orphan(const std::filesystem::path& data_dir);

// Deletes the file (only inside D/recordings) and the audio-only breadcrumb (only while no
// audio-only recording runs). Every failure is ignored.
void discard_orphan(const std::filesystem::path& data_dir, const std::filesystem::path& file);

}  // namespace audio_only::macos
