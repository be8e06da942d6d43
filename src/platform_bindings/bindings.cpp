/*
 * Wires the platform's capture, media and status-item implementations into the engine's seams.
 * Each recorder binding reads its module's current environment, overwrites only the platform
 * entries and sets it back, so unrelated settings stay. `bind_recording_engine` runs the screen,
 * audio-only and post-processing bindings in turn.
 */
#include "platform_bindings/bindings.h"

#include "audio_only/macos/environment.h"
#include "audio_only/macos/stream_session.h"
#include "glimbar/backend.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/recording_output.h"
#include "platform/media/export_session.h"
#include "platform/media/pcm_reader.h"
#include "platform/status_item/status_item.h"
#include "video/macos/environment.h"
#include "video/macos/stream_target.h"
#include "video/media_backends.h"
#include "video/post_processing.h"
#include "video/quiet_audio_repair.h"

namespace platform_bindings {

void bind_screen_recorder() {
    auto env = video::macos::environment();
    env.create_stream = platform::capture::create_capture_stream;
    env.add_recording_output = platform::capture::add_recording_output;
    env.shareable_content = video::macos::shareable_content;
    video::macos::set_environment(std::move(env));
}

void bind_audio_only_recorder() {
    auto env = audio_only::macos::environment();
    env.create_session = audio_only::macos::create_stream_session;
    // The audio-only path reuses the video module's extraction and quiet-audio repair, wrapped in
    // lambdas that take the file path.
    env.extract_audio = [](const std::filesystem::path& movie) { return video::extract_audio(movie); };
    env.repair_extracted_audio = [](const std::filesystem::path& audio) {
        return video::repair_quiet_extracted_audio(audio);
    };
    audio_only::macos::set_environment(std::move(env));
}

void bind_post_processing() {
    // Unlike the recorders, the media backends are replaced whole by this initialiser, so any
    // member not named here takes its default.
    video::set_media_backends({
        .make_export_session = platform::media::make_export_session,
        .open_pcm_reader = platform::media::open_pcm_reader,
    });
}

void bind_recording_engine() {
    bind_screen_recorder();
    bind_audio_only_recorder();
    bind_post_processing();
}

void bind_status_items() {
    // The status-item backend is likewise set whole, with only `create_item` named.
    glimbar::set_backend({.create_item = platform::status_item::create_status_item});
}

}  // namespace platform_bindings
