/*
 * Builds ffmpeg command lines for synthetic movies and inspects the results through ffmpeg itself.
 * make_fixture turns a FixtureSpec into lavfi inputs: an optional test-pattern video first, then
 * one aevalsrc input per audio expression, each mapped to its own output track. A nonzero rotation
 * adds a second stream-copy pass that writes the tag. damage_fragments edits the file's top-level
 * boxes in place, while first_picture and decoded_peak read ffmpeg's decoded output from a pipe.
 */
#include "support/media_fixtures.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "base/process.h"
#include "platform/image/raster.h"
#include "support/movie_checks.h"

namespace testing_media {

std::string sine(double frequency, double amplitude) {
    return std::to_string(amplitude) + "*sin(2*PI*" + std::to_string(frequency) + "*t)";
}

// lt(mod(t*F,1),0.5) is 1 in the first half of each period and 0 in the second, so 2*x-1 is ±1.
// With F=1000, t=0.0002 gives mod 0.2, so +A; t=0.0007 gives 0.7, so -A.
std::string square(double frequency, double amplitude) {
    // Commas inside a filter's arguments are escaped for the filter graph.
    return std::to_string(amplitude) + "*(2*lt(mod(t*" + std::to_string(frequency) + "\\,1)\\,0.5)-1)";
}

namespace {

base::Status run_ffmpeg(const std::vector<std::string>& args) {
    auto ran = base::run({.program = "ffmpeg", .args = args, .timeout = std::chrono::milliseconds(120'000)});
    if (!ran) return base::fail("spawn ffmpeg: ", ran.error());
    if (!ran->success()) return base::fail("ffmpeg: ", ran->status_text(), ": ", ran->stderr_bytes);
    return {};
}

}  // namespace

base::Status make_fixture(const std::filesystem::path& out, const FixtureSpec& spec) {
    // std::to_string writes fixed six decimals, so 2 becomes "2.000000" in both the testsrc and
    // aevalsrc durations.
    const std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> args{"-v", "error", "-y"};
    if (spec.width > 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "testsrc=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                                     ":rate=" + std::to_string(spec.fps) + ":duration=" + seconds});
    }
    for (const auto& expression : spec.audio) {
        std::string channels = expression;
        // aevalsrc takes one expression per channel separated by "|"; two channels of expression X
        // become "X|X", so every channel carries the same peak.
        for (int c = 1; c < spec.audio_channels; ++c) channels += "|" + expression;
        args.insert(args.end(), {"-f", "lavfi", "-i", "aevalsrc=" + channels + ":s=48000:d=" + seconds});
    }
    // The video input, when present, is input 0, so audio inputs are numbered from 1. With video
    // and two tracks the maps are 0:v, 1:a, 2:a; without video they are 0:a, 1:a.
    int input = 0;
    if (spec.width > 0) {
        args.insert(args.end(), {"-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 "-g", std::to_string(spec.key_interval), "-bf", "0"});
        ++input;
    }
    for (size_t i = 0; i < spec.audio.size(); ++i) args.insert(args.end(), {"-map", std::to_string(input++) + ":a"});
    if (!spec.audio.empty()) args.insert(args.end(), {"-c:a", spec.audio_codec});
    if (spec.fragmented) args.insert(args.end(), {"-movflags", "+frag_keyframe+empty_moov"});
    args.insert(args.end(), spec.extra_args.begin(), spec.extra_args.end());
    // The rotation tag is only written when copying.
    const auto encoded = spec.rotation ? out.string() + ".unrotated.mov" : out.string();
    args.push_back(encoded);
    if (auto done = run_ffmpeg(args); !done) return done;
    if (!spec.rotation) return {};
    // The streams are copied unchanged into the requested path with the rotate tag on the first
    // video stream. The intermediate file is removed whether or not the copy succeeded.
    auto done = run_ffmpeg({"-v", "error", "-y", "-i", encoded, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                            "rotate=" + std::to_string(spec.rotation), out.string()});
    std::filesystem::remove(encoded);
    return done;
}

base::Status damage_fragments(const std::filesystem::path& movie) {
    std::fstream file(movie, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return base::fail("cannot open ", movie.string());
    const uint64_t size = std::filesystem::file_size(movie);
    // Each top-level box starts with a 4-byte big-endian size and a 4-byte type, and `at` jumps by
    // that size. For example, a 24-byte "ftyp" at 0 puts the next header at 24.
    for (uint64_t at = 0; at + 8 <= size;) {
        unsigned char box[8];
        file.seekg(std::streamoff(at));
        file.read(reinterpret_cast<char*>(box), 8);
        const uint64_t length = uint64_t(box[0]) << 24 | uint64_t(box[1]) << 16 | uint64_t(box[2]) << 8 | box[3];
        if (std::memcmp(box + 4, "moof", 4) == 0) {
            file.seekp(std::streamoff(at));
            // Zeros from the fragment's header to the end of the file, so the file size is
            // unchanged.
            const std::string zeros(size - at, '\0');
            file.write(zeros.data(), std::streamsize(zeros.size()));
            return file ? base::Status{} : base::fail("cannot write ", movie.string());
        }
        // A size below 8 cannot advance the walk, so it stops and the missing-fragment error is
        // returned.
        if (length < 8) break;
        at += length;
    }
    return base::fail("no movie fragment in ", movie.string());
}

base::Result<platform::image::RgbaImage> first_picture(const std::filesystem::path& movie) {
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-v", "error", "-i", movie.string(), "-frames:v", "1", "-f", "image2pipe", "-c:v",
                                   "png", "-"},
                          .timeout = std::chrono::milliseconds(60'000)});
    if (!ran) return base::fail("spawn ffmpeg: ", ran.error());
    if (!ran->success()) return base::fail("ffmpeg: ", ran->status_text(), ": ", ran->stderr_bytes);
    // ffmpeg wrote the first frame as PNG bytes on standard output; decode_image turns them into
    // the returned image.
    const auto* bytes = reinterpret_cast<const uint8_t*>(ran->stdout_bytes.data());
    return platform::image::decode_image(std::span(bytes, ran->stdout_bytes.size()));
}

base::Result<float> decoded_peak(const std::filesystem::path& movie) {
    auto probe = ffprobe(movie);
    if (!probe) return std::unexpected(probe.error());
    float peak = 0;
    // There is one ffmpeg run per audio stream that ffprobe reports, each decoded to raw 32-bit
    // float samples. With no audio streams the peak stays 0.
    for (size_t track = 0; track < probe->of_type("audio").size(); ++track) {
        auto ran = base::run({.program = "ffmpeg",
                              .args = {"-v", "error", "-i", movie.string(), "-map", "0:a:" + std::to_string(track),
                                       "-f", "f32le", "-"},
                              .timeout = std::chrono::milliseconds(60'000)});
        if (!ran) return base::fail("spawn ffmpeg: ", ran.error());
        if (!ran->success()) return base::fail("ffmpeg: ", ran->status_text(), ": ", ran->stderr_bytes);
        // Four bytes make one sample; a trailing remainder shorter than that is ignored. memcpy
        // copies the bytes into a float regardless of alignment.
        for (size_t at = 0; at + 4 <= ran->stdout_bytes.size(); at += 4) {
            float sample = 0;
            std::memcpy(&sample, ran->stdout_bytes.data() + at, 4);
            peak = std::max(peak, std::fabs(sample));
        }
    }
    return peak;
}

}  // namespace testing_media
