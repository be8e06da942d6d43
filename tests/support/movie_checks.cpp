/*
 * Reads movies back for tests in two ways: by running ffprobe and ffmpeg as child processes and
 * parsing their JSON or raw output, and by walking the file's ISO base media boxes directly.
 * ffprobe fills a Probe whose stream and packet lists of_type and packets_of filter. decode_audio
 * and decode_frames turn ffmpeg's raw output into float samples or cropped RGB frames, and
 * tone_level measures one frequency in such samples. The box walkers share big-endian reads and
 * the same box size rules. No state is kept between calls.
 */
#include "support/movie_checks.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include <nlohmann/json.hpp>

#include "base/process.h"

namespace testing_media {
namespace {

// ffprobe prints many numeric fields as JSON strings ("duration": "2.500000"), so strings go
// through atof; a missing key or any other kind of value gives 0.
double number(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return 0;
    const auto& v = j.at(key);
    if (v.is_string()) return std::atof(v.get<std::string>().c_str());
    return v.is_number() ? v.get<double>() : 0;
}

// Empty when the key is absent or not a string, so absent fields compare as "".
std::string text(const nlohmann::json& j, const char* key) {
    return j.contains(key) && j.at(key).is_string() ? j.at(key).get<std::string>() : "";
}

// Big-endian 32-bit read; the caller must make sure bytes at to at+3 exist. Bytes 00 00 01 18 give
// 280.
uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// Calls `each(type, body_start, end)` for the boxes between begin and end.
template <class F>
void for_boxes(const std::string& b, size_t begin, size_t end, F each) {
    // A box's first four bytes are its total size, the next four its type. Example: size 24 at
    // offset 100 gives body 108..124, and the next box starts at 124.
    size_t at = begin;
    while (at + 8 <= end) {
        uint64_t size = be32(b, at);
        size_t header = 8;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes; with no room
        // for it the size stays 1 and fails the check below.
        if (size == 1 && at + 16 <= end) {
            size = uint64_t(be32(b, at + 8)) << 32 | be32(b, at + 12);
            header = 16;
        } else if (size == 0) {
            // Size 0 runs to the end of the enclosing range.
            size = end - at;
        }
        // A box smaller than its own header, or running past end, stops the walk, so a cut-off
        // file yields only its whole boxes.
        if (size < header || at + size > end) return;
        each(b.substr(at + 4, 4), at + header, at + size);
        at += size;
    }
}

}  // namespace

// Copies, keeping ffprobe's stream order.
std::vector<ProbedStream> Probe::of_type(const std::string& type) const {
    std::vector<ProbedStream> out;
    for (const auto& s : streams)
        if (s.codec_type == type) out.push_back(s);
    return out;
}

// `stream` is ffprobe's stream_index; packets keep their listed order.
std::vector<ProbedPacket> Probe::packets_of(int stream) const {
    std::vector<ProbedPacket> out;
    for (const auto& p : packets)
        if (p.stream == stream) out.push_back(p);
    return out;
}

base::Result<Probe> ffprobe(const std::filesystem::path& movie, bool with_packets) {
    base::Command command{.program = "ffprobe",
                          .args = {"-v", "error", "-show_streams", "-show_format", "-of", "json"},
                          .timeout = std::chrono::milliseconds(60'000)};
    // Lists packets with an MD5 of each packet's data, so tests can compare payloads without
    // holding the bytes.
    if (with_packets) {
        command.args.insert(command.args.end(), {"-show_packets", "-show_data_hash", "MD5"});
    }
    command.args.push_back(movie.string());
    auto ran = base::run(command);
    if (!ran) return base::fail("spawn ffprobe: ", ran.error());
    if (!ran->success()) return base::fail("ffprobe: ", ran->status_text(), ": ", ran->stderr_bytes);
    // Parsed with exceptions off: malformed output leaves a discarded value instead of throwing.
    const auto doc = nlohmann::json::parse(ran->stdout_bytes, nullptr, false);
    if (doc.is_discarded()) return base::fail("ffprobe printed no JSON");
    Probe probe;
    // Absent arrays read as empty, so without with_packets the packets list stays empty; fields
    // missing from a stream become 0 or "".
    for (const auto& s : doc.value("streams", nlohmann::json::array())) {
        probe.streams.push_back({text(s, "codec_type"), text(s, "codec_name"), text(s, "profile"),
                                 int(number(s, "width")), int(number(s, "height")), int(number(s, "has_b_frames")),
                                 int(number(s, "sample_rate")), int(number(s, "channels")),
                                 (long long)number(s, "bit_rate"), number(s, "duration"), number(s, "start_time")});
    }
    for (const auto& p : doc.value("packets", nlohmann::json::array())) {
        // A key packet is one whose flags string contains 'K'.
        probe.packets.push_back({int(number(p, "stream_index")), number(p, "pts_time"), number(p, "duration_time"),
                                 text(p, "flags").find('K') != std::string::npos, text(p, "data_hash"),
                                 int64_t(number(p, "size"))});
    }
    // The container's own duration, which can differ from any one stream's.
    if (doc.contains("format")) probe.duration = number(doc["format"], "duration");
    return probe;
}

// Scans top-level boxes only; an empty or unreadable file reads as no bytes and so gives an empty
// string.
std::string box_past_the_end(const std::filesystem::path& movie) {
    std::ifstream in(movie, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at < b.size()) {
        if (at + 8 > b.size()) return "a box header cut at byte " + std::to_string(at);
        uint64_t size = be32(b, at);
        // A 64-bit size with no room to hold it becomes 0, which the check below reports as too
        // small.
        if (size == 1) size = at + 16 <= b.size() ? uint64_t(be32(b, at + 8)) << 32 | be32(b, at + 12) : 0;
        else if (size == 0) size = b.size() - at;
        const std::string type = b.substr(at + 4, 4);
        // Example: an 'mdat' box at byte 40 claiming 1000 bytes in a 500-byte file is reported as
        // the file ending 460 bytes after its start.
        if (size < 8 || at + size > b.size())
            return "the '" + type + "' box at byte " + std::to_string(at) + " holds " + std::to_string(size) +
                   " bytes, the file ends " + std::to_string(b.size() - at) + " bytes after its start";
        at += size;
    }
    return "";
}

// Walks moof, then traf, then tfhd and tfdt. The id is reset per traf, so a tfdt counts only once
// its own traf's tfhd named the track.
std::vector<double> fragment_starts(const std::filesystem::path& movie, unsigned track_id, double timescale) {
    std::ifstream in(movie, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> starts;
    for_boxes(b, 0, b.size(), [&](const std::string& type, size_t body, size_t end) {
        if (type != "moof") return;
        for_boxes(b, body, end, [&](const std::string& child, size_t traf, size_t traf_end) {
            if (child != "traf") return;
            unsigned id = 0;
            for_boxes(b, traf, traf_end, [&](const std::string& leaf, size_t at, size_t) {
                // The track id follows the tfhd's 4-byte version and flags word.
                if (leaf == "tfhd") id = be32(b, at + 4);
                if (leaf == "tfdt" && id == track_id) {
                    // tfdt version 1 stores a 64-bit decode time, version 0 a 32-bit one, both
                    // after the version and flags word. Example: 180000 at timescale 90000 gives
                    // 2.0 seconds.
                    const bool wide = uint8_t(b[at]) == 1;
                    const uint64_t t = wide ? (uint64_t(be32(b, at + 4)) << 32 | be32(b, at + 8)) : be32(b, at + 4);
                    starts.push_back(double(t) / timescale);
                }
            });
        });
    });
    return starts;
}

base::Result<std::vector<float>> decode_audio(const std::filesystem::path& movie) {
    // Downmixed to one channel at 48 kHz and written to stdout as raw little-endian 32-bit floats.
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-v", "error", "-i", movie.string(), "-map", "0:a:0", "-ac", "1", "-ar", "48000",
                                   "-f", "f32le", "-"},
                          .timeout = std::chrono::milliseconds(60'000)});
    if (!ran) return base::fail("spawn ffmpeg: ", ran.error());
    if (!ran->success()) return base::fail("ffmpeg: ", ran->status_text(), ": ", ran->stderr_bytes);
    // Four bytes per sample; a trailing partial sample is dropped.
    std::vector<float> samples(ran->stdout_bytes.size() / 4);
    std::memcpy(samples.data(), ran->stdout_bytes.data(), samples.size() * 4);
    return samples;
}

base::Result<std::vector<RgbFrame>> decode_frames(const std::filesystem::path& movie, uint32_t x, uint32_t y,
                                                  uint32_t width, uint32_t height) {
    // ffmpeg's crop filter takes width:height:x:y.
    const std::string crop = "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
                             std::to_string(x) + ":" + std::to_string(y);
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-v", "error", "-i", movie.string(), "-map", "0:v:0", "-vsync", "passthrough",
                                   "-vf", crop, "-pix_fmt", "rgb24", "-f", "rawvideo", "-"},
                          .timeout = std::chrono::milliseconds(120'000)});
    if (!ran) return base::fail("spawn ffmpeg: ", ran.error());
    if (!ran->success()) return base::fail("ffmpeg: ", ran->status_text(), ": ", ran->stderr_bytes);
    // Example: a 64×32 crop makes 6144-byte frames; bytes past the last whole frame are dropped,
    // and a zero-size crop yields no frames rather than looping forever.
    const size_t size = size_t(width) * height * 3;
    std::vector<RgbFrame> frames;
    for (size_t at = 0; size > 0 && at + size <= ran->stdout_bytes.size(); at += size)
        frames.push_back({width, height, ran->stdout_bytes.substr(at, size)});
    return frames;
}

double tone_level(const std::vector<float>& samples, double frequency, double sample_rate) {
    // Goertzel: w is the target's angular step per sample, and the recurrence carries only the
    // last two states.
    const double w = 2 * std::numbers::pi * frequency / sample_rate;
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude at the target frequency, from the two final states.
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // Scaling by 2/N turns magnitude into amplitude: a sine of amplitude 0.5 at exactly the
    // analysed frequency reads about 0.5. Empty input gives 0.
    return samples.empty() ? 0 : 2 * std::sqrt(power) / double(samples.size());
}

}  // namespace testing_media
