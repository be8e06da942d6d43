// Records made-up media through the live writer in real time: a moving
// picture at 30 frames per second and a tone on each audio input, stamped on
// the monotonic clock like a capture stream's samples. After each frame it
// prints "written SECONDS" (what has been handed to the writer), so a test
// can kill it mid-recording and know what the file should hold.
//
//   synthetic-recording PATH SECONDS [WIDTH HEIGHT]
//
// Finishes the movie after SECONDS and prints "finished"; exit status 1 on failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/synthetic_media.h"
#include "video/fragmented_writer_macos/live_writer.h"

namespace {

using namespace std::chrono_literals;
using namespace testing_media;
namespace fw = video::fragmented_writer_macos;

MediaTime now() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: synthetic-recording PATH SECONDS [WIDTH HEIGHT]\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const uint32_t width = argc == 5 ? uint32_t(std::atoi(argv[3])) : 1280;
    const uint32_t height = argc == 5 ? uint32_t(std::atoi(argv[4])) : 720;
    auto writer = fw::LiveWriter::create(argv[1], width, height, true, true);
    if (!writer) {
        std::fprintf(stderr, "%s\n", writer.error().c_str());
        return 1;
    }
    const ToneShape system{.frequency = 440};
    const ToneShape mic{.frequency = 660, .channels = 1, .format = SampleFormat::S16};
    const MediaTime start = now();
    const MediaTime frame_interval = 33'333'333ns, audio_interval = 10ms;
    MediaTime next_frame = start, next_audio = start;
    uint32_t frame = 0;
    uint64_t sample = 0;
    while (now() - start < std::chrono::duration<double>(seconds)) {
        if (next_audio <= next_frame) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(next_audio));
            writer->append_audio(fw::AudioSource::SystemAudio, tone(system, sample, 480, next_audio));
            writer->append_audio(fw::AudioSource::Microphone, tone(mic, sample, 480, next_audio));
            sample += 480;
            next_audio += audio_interval;
        } else {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(next_frame));
            writer->append_video_frame(moving_frame(width, height, frame++, next_frame));
            std::printf("written %.3f\n", std::chrono::duration<double>(next_frame - start).count());
            std::fflush(stdout);
            next_frame += frame_interval;
        }
    }
    auto stats = writer->finish();
    if (!stats) {
        std::fprintf(stderr, "%s\n", stats.error().c_str());
        return 1;
    }
    std::printf("finished %s\n", fw::debug_text(*stats).c_str());
    return 0;
}
