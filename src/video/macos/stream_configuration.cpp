// The recorder's stream settings. Apart from the target lookup (stream_target.cpp), so that the
// recorder tool's checker, which only looks a target up, links no audio-server query.
#include "video/macos/stream_target.h"
#include "video/macos/system_info.h"

namespace video::macos {
namespace {

namespace cap = platform::capture;

// Systems that report a major version below 15 cannot capture the microphone through the stream.
constexpr uint32_t kMicrophoneFromVersion = 15;

base::Status configure_microphone(const RecordingAudioOptions& options, cap::StreamConfiguration& config) {
    // An unknown version is let through; only a known version below 15, such as 14, fails, with a
    // message naming both numbers.
    if (const auto version = macos_major_version(); version && *version < kMicrophoneFromVersion)
        return base::fail("configure the capture stream's microphone: microphone capture needs capability level ",
                          std::to_string(kMicrophoneFromVersion), ", this system reports ", std::to_string(*version));
    config.captures_microphone = true;
    // An absent or empty device id leaves microphone_id unset.
    if (options.mic_device_id && !options.mic_device_id->empty())
        config.microphone_id = screen_capture_kit_microphone_id(*options.mic_device_id);
    return {};
}

}  // namespace

base::Result<cap::StreamConfiguration> stream_configuration(const StreamTarget& target,
                                                            const RecordingAudioOptions& options) {
    // The frame interval is 1000000000 / 60 = 16666666 ns, which caps the stream at 60 frames per
    // second.
    cap::StreamConfiguration config{
        .width = target.width,
        .height = target.height,
        .source_rect = target.source_rect,
        .shows_cursor = target.shows_cursor,
        .captures_audio = options.computer,
        .sample_rate = 48'000,
        .channel_count = 2,
        .minimum_frame_interval = std::chrono::nanoseconds(1'000'000'000 / 60),
        .queue_depth = 6,
    };
    // The microphone is configured only when asked for, and a failure there fails the whole
    // configuration.
    if (options.microphone)
        if (auto ok = configure_microphone(options, config); !ok) return std::unexpected(ok.error());
    return config;
}

}  // namespace video::macos
