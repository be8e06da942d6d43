// The remux of a finished recording into a movie with one audio track: the
// video copied unchanged, every audio track mixed into one AAC track.
#pragma once

#include <filesystem>

#include "base/clock.h"
#include "base/result.h"

namespace video::fragmented_writer_macos {

// Writes `destination` (replacing it) from `source`, which is left as it is;
// replacing the source is the caller's business. Gives up after 1800 s.
// Errors: "recording has no readable video track", "recording path is not
// valid UTF-8", and the remux's texts ("read recording: …", …).
base::Status normalize_recording(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const base::Clock& clock = base::system_clock());

}  // namespace video::fragmented_writer_macos
