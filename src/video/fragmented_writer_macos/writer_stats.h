// What the live writer counts while it writes: frames written, repeated and
// dropped, audio written and dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace video::fragmented_writer_macos {

// Which audio input a sample belongs to; the value indexes the per-source counters.
enum class AudioSource : size_t { SystemAudio = 0, Microphone = 1 };

struct WriterStats {
    uint64_t video_frames = 0;
    uint64_t video_dropped_not_ready = 0;
    uint64_t video_out_of_order = 0;
    uint64_t keepalive_frames = 0;
    std::array<uint64_t, 2> audio_buffers{};
    std::array<uint64_t, 2> audio_dropped_not_ready{};
    uint64_t audio_before_first_frame = 0;
    friend bool operator==(const WriterStats&, const WriterStats&) = default;
};

// "WriterStats { video_frames: 1, ..., audio_buffers: [2, 0], ... }" for telemetry.
std::string debug_text(const WriterStats& stats);

}  // namespace video::fragmented_writer_macos
