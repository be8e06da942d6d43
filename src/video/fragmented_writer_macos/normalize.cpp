/*
 * Checks that the destination path is valid UTF-8, then leaves the remux to the platform, which
 * copies the video and mixes the audio.
 */
#include "video/fragmented_writer_macos/normalize.h"

#include "base/utf8.h"
#include "platform/media/remux.h"

namespace video::fragmented_writer_macos {

base::Status normalize_recording(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const base::Clock& clock) {
    if (!base::utf8::is_valid(destination.native())) return base::fail("recording path is not valid UTF-8");
    // The caller's clock is passed down, so the remux measures its time limit on it.
    return platform::media::remux_mixing_audio(source, destination, {.clock = &clock});
}

}  // namespace video::fragmented_writer_macos
