/*
 * Formats the writer counters as one line for telemetry messages, with the per-source counters
 * shown as two-element lists.
 */
#include "video/fragmented_writer_macos/writer_stats.h"

namespace video::fragmented_writer_macos {
namespace {

// Both slots are always printed, system audio first, even when a source has no input.
std::string pair(const std::array<uint64_t, 2>& values) {
    return "[" + std::to_string(values[0]) + ", " + std::to_string(values[1]) + "]";
}

}  // namespace

std::string debug_text(const WriterStats& s) {
    // The fields follow the struct's order; a new counter must be added here too, or the telemetry
    // text leaves it out.
    return "WriterStats { video_frames: " + std::to_string(s.video_frames) +
           ", video_dropped_not_ready: " + std::to_string(s.video_dropped_not_ready) +
           ", video_out_of_order: " + std::to_string(s.video_out_of_order) +
           ", keepalive_frames: " + std::to_string(s.keepalive_frames) +
           ", audio_buffers: " + pair(s.audio_buffers) +
           ", audio_dropped_not_ready: " + pair(s.audio_dropped_not_ready) +
           ", audio_before_first_frame: " + std::to_string(s.audio_before_first_frame) + " }";
}

}  // namespace video::fragmented_writer_macos
