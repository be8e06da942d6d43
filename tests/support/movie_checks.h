// What tests read back from a movie: ffprobe's view of its streams and
// packets, and the movie fragments' start times from the file's boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace testing_media {

struct ProbedStream {
    std::string codec_type;  // "video", "audio"
    std::string codec_name;
    std::string profile;
    int width = 0, height = 0;
    int has_b_frames = 0;
    int sample_rate = 0, channels = 0;
    long long bit_rate = 0;
    double duration = 0;
    double start_time = 0;
    // Where the track ends on the movie's timeline (encoder priming before zero included in duration).
    double end() const { return start_time + duration; }
};

struct ProbedPacket {
    int stream = 0;
    double pts = 0;
    double duration = 0;
    bool key = false;
    std::string data_hash;
    int64_t size = 0;  // bytes
};

struct Probe {
    std::vector<ProbedStream> streams;
    std::vector<ProbedPacket> packets;  // only when asked for
    double duration = 0;

    std::vector<ProbedStream> of_type(const std::string& type) const;
    std::vector<ProbedPacket> packets_of(int stream) const;
};

// Runs ffprobe; packets with an MD5 of their data when asked for.
base::Result<Probe> ffprobe(const std::filesystem::path& movie, bool with_packets = false);

// "" when the file is a row of whole top-level boxes; otherwise the box that runs past the file's
// end (a movie whose last write was cut short, by a full disk for example).
std::string box_past_the_end(const std::filesystem::path& movie);

// Start times (decode time / timescale) of the fragments of a track, in file order.
std::vector<double> fragment_starts(const std::filesystem::path& movie, unsigned track_id, double timescale);

// Writes `seconds` of audio from the movie's first audio stream as 48 kHz mono
// float samples into a vector (ffmpeg decodes).
base::Result<std::vector<float>> decode_audio(const std::filesystem::path& movie);

// Every frame of the movie's first video stream, decoded by ffmpeg and cropped to a rectangle,
// as 8-bit R, G, B rows without padding (`-vsync passthrough`: no frame repeated or dropped).
struct RgbFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string rgb;
    uint32_t at(uint32_t x, uint32_t y) const {
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * width + x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
base::Result<std::vector<RgbFrame>> decode_frames(const std::filesystem::path& movie, uint32_t x, uint32_t y,
                                                  uint32_t width, uint32_t height);

// Strength of `frequency` in the samples (Goertzel, normalised to amplitude).
double tone_level(const std::vector<float>& samples, double frequency, double sample_rate = 48000);

}  // namespace testing_media
