#include "audio_only/macos/orphan.h"

#include <system_error>

#include "audio_only/macos/environment.h"
#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "base/seam.h"
#include "base/utf8.h"
#include "telemetry/telemetry.h"
#include "video/derived_path.h"
#include "video/recording_files.h"
#include "video/segment_macos/export_passthrough.h"
#include "video/segment_macos/readable_duration.h"
#include "video/unrecoverable_notice.h"

namespace audio_only::macos {
namespace fs = std::filesystem;
using telemetry::Level;
using video::RecoveryInfo;
namespace {

// The breadcrumb, or nothing when it is unreadable or corrupt (reported and deleted).
std::optional<PersistedAudioState> read_breadcrumb(const fs::path& state_path) {
    auto bytes = base::read_regular_file(state_path, base::kStateFileCap);
    if (!bytes) {
        telemetry::report_message("macos_audio_recover_state_read", Level::Warning,
                                  "audio recovery breadcrumb unreadable, discarding: " + bytes.error());
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    auto state = decode_persisted_audio_state(*bytes);
    if (!state) {
        telemetry::report_message("macos_audio_recover_state_parse", Level::Warning,
                                  "audio recovery breadcrumb corrupt, discarding: " + state.error());
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    return std::move(*state);
}

// The media the audio is extracted from (the movie itself, or a copy of it that plays where the
// movie does not) and the extracted audio.
struct RecoveredMedia {
    fs::path source;
    fs::path audio;
};

base::Result<RecoveredMedia> recover_media(const fs::path& movie) {
    RecoveredMedia media{movie, {}};
    if (!video::segment_macos::readable_duration_seconds(movie)) {
        media.source = video::sibling_path(movie, "recovered.mov");
        if (auto exported = video::segment_macos::export_passthrough(movie, media.source, std::nullopt); !exported)
            return base::fail("recover audio recording movie: ", exported.error());
    }
    auto audio = base::call_seam(environment().extract_audio, "audio extraction", media.source);
    if (!audio) return base::fail("extract recovered audio: ", audio.error());
    media.audio = std::move(*audio);
    return media;
}

RecoveryInfo offer(std::string path, uint64_t size_bytes, const PersistedAudioState& state) {
    return {std::move(path), size_bytes, state.started_at_ms, true, std::nullopt};
}

}  // namespace

base::Result<std::optional<RecoveryInfo>> recover_orphan(const fs::path& data_dir) {
    const auto state_path = audio_state_path(data_dir);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(state_path, error))) return std::nullopt;
    const auto state = read_breadcrumb(state_path);
    if (!state) return std::nullopt;

    // Only a file of the recordings folder is recovered: a breadcrumb naming anything else is
    // dropped, and what it names is never remuxed or deleted.
    const fs::path movie(state->path);
    if (!video::is_recording_file(data_dir, movie)) {
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    const auto size = fs::file_size(movie, error);
    if (error || size < video::kMinimumOrphanBytes) {
        video::remove_recording_file(data_dir, movie);
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    // Extracted already, by an earlier scan or by a stop that died before it finished: offered
    // again until the front end keeps (releases) or discards it.
    if (movie.extension() == ".m4a") return offer(state->path, base::file_size_or(movie, size), *state);

    auto media = recover_media(movie);
    if (!media) {
        telemetry::report_message("macos_audio_recover_media_failed", Level::Error,
                                  "audio orphan could not be recovered; original preserved: " + media.error());
        video::write_unrecoverable_notice(data_dir, state->path, state->started_at_ms, std::nullopt);
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    const auto audio_text = base::utf8::lossy_path(media->audio);
    const auto repointed = encode_persisted_audio_state({audio_text, state->started_at_ms});
    if (auto written = base::write_file_atomic(state_path, repointed); !written)
        return base::fail("write recovered audio state: ", written.error());
    if (media->source != movie) video::remove_recording_file(data_dir, media->source);
    video::remove_recording_file(data_dir, movie);
    return offer(audio_text, base::file_size_or(media->audio, size), *state);
}

void discard_orphan(const fs::path& data_dir, const fs::path& file) {
    video::remove_recording_file(data_dir, file);
    // A running recording's breadcrumb is what would bring it back after a crash.
    if (!recording_may_be_active()) base::remove_file_quietly(audio_state_path(data_dir));
}

}  // namespace audio_only::macos
