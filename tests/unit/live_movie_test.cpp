// The live writer on the real encoders and muxer: what a player and ffprobe
// find in the movie it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "base/completion.h"
#include "base/process.h"
#include "platform/media/movie_probe.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pcm_reader.h"
#include "telemetry/recording_client.h"
#include "support/file_size_limit.h"
#include "support/movie_checks.h"
#include "support/synthetic_media.h"
#include "support/temp_dir.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/fragmented_writer_macos/normalize.h"
#include "video/segment_macos/readable_duration.h"

namespace {

using namespace std::chrono_literals;
using namespace testing_media;
namespace fw = video::fragmented_writer_macos;
using fw::AudioSource;

constexpr double kAacFrame = 1024.0 / 48000;

// A writer over the real movie writer whose appends wait for the encoder
// instead of dropping, so a test can feed minutes of media as fast as it encodes.
fw::LiveWriter offline_writer(const std::filesystem::path& path, uint32_t w, uint32_t h, bool system_audio,
                              bool microphone) {
    auto options = fw::live_movie_options(path, w, h, system_audio, microphone);
    options.real_time = false;
    auto writer = fw::new_writer(options);
    EXPECT_TRUE(writer.has_value()) << writer.error();
    return fw::LiveWriter::with_writer(std::move(*writer), system_audio, microphone);
}

struct Feed {
    double video_seconds = 7;
    double audio_seconds = 8.5;  // sound past the last picture: the still screen is repeated
    double fps = 30;
    MediaTime base = 1000s;      // capture clocks do not start at zero
    MediaTime mic_from = 0s;     // the microphone is silent (sends nothing) before this
};

// Screen frames at `fps` and two tones in 10 ms buffers (one 48 kHz stereo
// float, one 44.1 kHz mono 16-bit planar) interleaved in time order; audio starts 50 ms
// before the first frame.
void feed(const fw::LiveWriter& writer, uint32_t w, uint32_t h, const Feed& f) {
    const ToneShape system{.frequency = 440};
    const ToneShape mic{.frequency = 880, .sample_rate = 44100, .channels = 1, .format = SampleFormat::S16, .planar = true};
    const auto audio_start = f.base - 50ms;
    uint32_t frame = 0;
    uint64_t sys_at = 0, mic_at = 0;
    for (;;) {
        const MediaTime video_pts = f.base + MediaTime(int64_t(frame * 1e9 / f.fps));
        const MediaTime sys_pts = audio_start + MediaTime(int64_t(sys_at * 1e9 / 48000));
        const MediaTime mic_pts = audio_start + MediaTime(int64_t(mic_at * 1e9 / 44100));
        const bool video_left = video_pts < f.base + MediaTime(int64_t(f.video_seconds * 1e9));
        const bool audio_left = sys_pts < audio_start + MediaTime(int64_t(f.audio_seconds * 1e9));
        if (!video_left && !audio_left) break;
        if (video_left && video_pts <= std::min(sys_pts, mic_pts)) {
            writer.append_video_frame(moving_frame(w, h, frame++, video_pts));
        } else if (sys_pts <= mic_pts) {
            writer.append_audio(AudioSource::SystemAudio, tone(system, sys_at, 480, sys_pts));
            sys_at += 480;
        } else {
            if (mic_pts >= f.base + f.mic_from) writer.append_audio(AudioSource::Microphone, tone(mic, mic_at, 441, mic_pts));
            mic_at += 441;
        }
    }
}

TEST(LiveMovie, WritesFragmentedH264HighAndOneAacTrackPerSource) {
    TempDir dir;
    const auto path = dir / "movie.mov";
    auto writer = offline_writer(path, 1281, 721, true, true);
    EXPECT_EQ(writer.audio_track_count(), 2u);
    feed(writer, 1281, 721, {});
    auto stats = writer.finish();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->video_frames, 210u);
    EXPECT_GE(stats->keepalive_frames, 1u);
    EXPECT_EQ(stats->video_dropped_not_ready, 0u);
    EXPECT_GT(stats->audio_before_first_frame, 0u);

    auto probe = ffprobe(path, true);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].codec_name, "h264");
    EXPECT_EQ(video[0].profile, "High");
    EXPECT_EQ(video[0].width, 1280);
    EXPECT_EQ(video[0].height, 720);
    EXPECT_EQ(video[0].has_b_frames, 0);
    const auto audio = probe->of_type("audio");
    ASSERT_EQ(audio.size(), 2u);
    for (const auto& a : audio) {
        EXPECT_EQ(a.codec_name, "aac");
        EXPECT_EQ(a.sample_rate, 48000);
        EXPECT_EQ(a.channels, 2);
        // The video ends where the sound ends (the still screen was repeated).
        EXPECT_NEAR(a.end(), video[0].end(), kAacFrame + 0.002);
    }
    EXPECT_NEAR(video[0].duration, 8.45, 0.05);

    // Key frames: the first packet, then never more than 2 s apart.
    const auto packets = probe->packets_of(0);
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets.front().key);
    double last_key = packets.front().pts;
    int keys = 0;
    for (const auto& p : packets) {
        if (!p.key) continue;
        EXPECT_LE(p.pts - last_key, 2.0 + 1e-6);
        last_key = p.pts;
        ++keys;
    }
    EXPECT_GE(keys, 4);

    // Fragments about every 2 s.
    const auto starts = fragment_starts(path, 1, 90000);
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 2; i < starts.size(); ++i) {
        const double gap = starts[i] - starts[i - 1];
        EXPECT_GT(gap, 0.95) << "fragment " << i;
        EXPECT_LE(gap, 2.0 + 1e-6) << "fragment " << i;
    }

    const auto durations = platform::media::probe_durations(path);
    ASSERT_TRUE(durations.has_value()) << durations.error();
    EXPECT_FALSE(durations->truncated);
    ASSERT_TRUE(durations->video_seconds.has_value());
    EXPECT_NEAR(*durations->video_seconds, video[0].duration, 0.01);
    EXPECT_NEAR(durations->movie_seconds, std::max({video[0].end(), audio[0].end(), audio[1].end()}), 0.01);
    EXPECT_NEAR(video::segment_macos::readable_duration_seconds(path).value_or(0), durations->movie_seconds, 1e-9);
}

// A program killed before the second key frame (2 s in), or before 2 s of audio alone, must leave
// a movie: the first fragment reaches the file after half a second, while the writer is still open.
TEST(LiveMovie, TheFirstHalfSecondReachesTheFileLongBeforeTheSecondKeyFrame) {
    for (const bool with_video : {true, false}) {
        SCOPED_TRACE(with_video ? "screen and sound" : "sound alone");
        TempDir dir;
        const auto path = dir / "killed.mov";
        auto options = fw::live_movie_options(path, 640, 360, true, true);  // the microphone stays silent
        options.with_video = with_video;
        auto writer = platform::media::open_movie_writer(options);
        ASSERT_TRUE(writer.has_value()) << writer.error();
        auto& w = **writer;
        const MediaTime base = 20s;
        w.start_session(base);
        for (uint32_t i = 0; i < 30; ++i) {  // 1 s
            const MediaTime pts = base + MediaTime(i * 33'333'333LL);
            while ((with_video && !w.video_ready()) || !w.audio_ready(0)) std::this_thread::sleep_for(1ms);
            if (with_video) {
                ASSERT_TRUE(w.append_video(moving_frame(640, 360, i, pts), pts).has_value());
            }
            ASSERT_TRUE(w.append_audio(0, tone({}, uint64_t(i) * 1600, 1600, pts)).has_value());
        }
        std::optional<double> readable;
        for (auto waited = 0ms; waited < 20s && readable.value_or(0) < 0.45; waited += 20ms) {
            std::this_thread::sleep_for(20ms);
            readable = video::segment_macos::readable_duration_seconds(path);
        }
        EXPECT_GE(readable.value_or(0), 0.45) << std::filesystem::file_size(path) << " bytes";
        EXPECT_LT(readable.value_or(99), 1.0);  // not finished: only the closed fragment is there
        if (with_video) {
            auto durations = platform::media::probe_durations(path);
            ASSERT_TRUE(durations.has_value()) << durations.error();
            EXPECT_GE(durations->video_seconds.value_or(0), 0.45);
        }
        writer->reset();
    }
}

// The IDR pictures' idr_pic_id in decoding order, as FFmpeg's header tracer reads the slice
// headers; -1 for a picture that is not an IDR.
std::vector<int> picture_idr_ids(const std::filesystem::path& movie) {
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-v", "trace", "-i", movie.string(), "-map", "0:v:0", "-c", "copy", "-bsf:v",
                                   "trace_headers", "-f", "null", "-"},
                          .timeout = 60s});
    EXPECT_TRUE(ran && ran->success());
    std::vector<int> ids;
    if (!ran) return ids;
    std::istringstream lines(ran->stderr_bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("trace_headers") == std::string::npos) continue;
        const auto value = [&] { return std::atoi(line.substr(line.rfind('=') + 1).c_str()); };
        if (line.find(" first_mb_in_slice ") != std::string::npos && value() == 0) ids.push_back(-1);
        if (line.find(" idr_pic_id ") != std::string::npos && !ids.empty()) ids.back() = value();
    }
    return ids;
}

// A still screen's repeats are key frames (never more than 2 s apart) that x264 makes twice and
// the writer then sends again in turn. What a decoder gets must stay a valid stream that shows the
// right pictures: consecutive IDR pictures carry different idr_pic_ids, and the frame after the
// still stretch, which x264 predicts from the last key frame it made, follows that very key frame.
// The stretch lasts an odd and an even number of repeats, so it ends once on each kept key frame.
TEST(LiveMovie, AStillScreenSendsItsKeyFramesAgainAndTheStreamStaysDecodable) {
    int resynced = 0;
    for (const int still_seconds : {6, 7}) {
        SCOPED_TRACE(still_seconds);
        TempDir dir;
        const auto path = dir / "still.mov";
        auto writer = offline_writer(path, 640, 360, false, false);
        const MediaTime base = 100s, frame = MediaTime(1s) / 30;
        uint32_t index = 0;
        MediaTime at = base;
        for (; index < 15; ++index, at += frame) writer.append_video_frame(moving_frame(640, 360, index, at));
        const MediaTime still_from = at - frame, moving_again = at + MediaTime(still_seconds * 1s);
        // Idle samples about every 250 ms (a 250 ms sleep after each grab): repeats a little
        // over 1 s apart, so each is due for a key frame.
        for (MediaTime idle = at + 10ms; idle < moving_again; idle += 255ms) writer.note_idle_video(idle);
        at = moving_again;
        for (int i = 0; i < 15; ++i, at += frame) writer.append_video_frame(moving_frame(640, 360, index++, at));
        auto stats = writer.finish();
        ASSERT_TRUE(stats.has_value()) << stats.error();

        auto probe = ffprobe(path, true);
        ASSERT_TRUE(probe.has_value()) << probe.error();
        const auto packets = probe->packets_of(0);
        const auto seconds = [](MediaTime t) { return std::chrono::duration<double>(t).count(); };
        const double still_start = seconds(still_from - base), still_end = seconds(moving_again - base);
        std::set<std::string> still_keys, seen;
        std::string newest_made;  // the packet x264 made last: one not seen before
        const testing_media::ProbedPacket* previous = nullptr;
        double last_key = 0;
        for (const auto& p : packets) {
            if (p.key) {
                EXPECT_LE(p.pts - last_key, 2.0 + 1e-6) << "at " << p.pts;
                last_key = p.pts;
                if (p.pts > still_start + 0.01 && p.pts < still_end - 0.01) still_keys.insert(p.data_hash);
            } else if (previous != nullptr) {
                EXPECT_EQ(previous->data_hash, newest_made) << "the frame at " << p.pts << " follows another picture";
                if (p.pts - previous->pts < 0.001) ++resynced;
            }
            if (seen.insert(p.data_hash).second) newest_made = p.data_hash;
            previous = &p;
        }
        // A repeat every second of the stretch, and all its key frames one of two.
        EXPECT_EQ(still_keys.size(), 2u);
        EXPECT_GE(stats->keepalive_frames, uint64_t(still_seconds - 1));

        const auto ids = picture_idr_ids(path);
        ASSERT_EQ(ids.size(), packets.size());
        for (size_t i = 1; i < ids.size(); ++i)
            if (ids[i] >= 0 && ids[i - 1] >= 0) {
                EXPECT_NE(ids[i], ids[i - 1]) << "pictures " << i - 1 << " and " << i;
            }

        // Every picture decodes to what was fed: the last one before the stretch through it, then
        // the moving ones after it.
        auto frames = decode_frames(path, 0, 0, 640, 360);
        ASSERT_TRUE(frames.has_value()) << frames.error();
        ASSERT_EQ(frames->size(), packets.size());
        const auto expected_at = [&](double pts) {
            const uint32_t i = pts < still_end - 5e-6 ? std::min<uint32_t>(uint32_t(std::lround(pts * 30)), 14)
                                                      : 15 + uint32_t(std::lround((pts - still_end) * 30));
            return moving_frame(640, 360, i, MediaTime{});
        };
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto want = expected_at(packets[i].pts);
            double error = 0;
            for (uint32_t y = 0; y < 360; y += 4)
                for (uint32_t x = 0; x < 640; x += 4) {
                    const uint8_t* bgra = want.bgra.get() + size_t(y) * want.stride + size_t(x) * 4;
                    const uint32_t rgb = (*frames)[i].at(x, y);
                    error += std::abs(int(rgb >> 16 & 255) - bgra[2]) + std::abs(int(rgb >> 8 & 255) - bgra[1]) +
                             std::abs(int(rgb & 255) - bgra[0]);
                }
            EXPECT_LT(error / (160 * 90 * 3), 6.0) << "picture " << i << " at " << packets[i].pts;
        }
    }
    // One of the two stretches ended on the older key frame and needed the newer one sent again.
    EXPECT_EQ(resynced, 1);
}

// Moving content that turns still just before a key frame is due: the next repeat comes a
// second after the last new frame, too late for a guess from the frame rate, so a still
// screen's idle sample makes the key frame in time.
TEST(LiveMovie, KeyFramesStayWithinTwoSecondsWhereMotionTurnsStill) {
    for (const double moving : {1.9, 3.7}) {
        SCOPED_TRACE(moving);
        TempDir dir;
        const auto path = dir / "turns-still.mov";
        auto writer = offline_writer(path, 320, 240, false, false);
        const MediaTime base = 100s, frame = MediaTime(1s) / 30;
        MediaTime at = base;
        for (uint32_t i = 0; at < base + MediaTime(int64_t(moving * 1e9)); ++i, at += frame)
            writer.append_video_frame(moving_frame(320, 240, i, at));
        for (MediaTime idle = at + 10ms; idle < base + 7s; idle += 255ms) writer.note_idle_video(idle);
        auto stats = writer.finish();
        ASSERT_TRUE(stats.has_value()) << stats.error();
        auto probe = ffprobe(path, true);
        ASSERT_TRUE(probe.has_value()) << probe.error();
        double last_key = 0;
        for (const auto& p : probe->packets_of(0)) {
            if (!p.key) continue;
            EXPECT_LE(p.pts - last_key, 2.0 + 1e-6) << "at " << p.pts;
            last_key = p.pts;
        }
        EXPECT_GT(last_key, 5.0);
    }
}

// A still hard-edged picture (one-pixel lines of a 13 x 11 grid, as `xsetroot -mod 13 11`
// paints the root) over a still stretch: the first picture, which the stretch's repeats send
// again, is as close to the screen as the key frames made of it later, and close to it.
TEST(LiveMovie, AStillHardEdgedPictureIsAsSharpFirstAsLater) {
    constexpr uint32_t kWidth = 1920, kHeight = 1080;
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t v = (x % 16 % 13 == 0 || y % 16 % 11 == 0) ? 0 : 255;
            uint8_t* p = pixels->data() + (size_t(y) * kWidth + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    const std::shared_ptr<const uint8_t> bgra(pixels, pixels->data());
    TempDir dir;
    const auto path = dir / "grid.mov";
    auto writer = offline_writer(path, kWidth, kHeight, false, false);
    const MediaTime base = 100s;
    writer.append_video_frame({.width = kWidth, .height = kHeight, .stride = kWidth * 4, .bgra = bgra, .pts = base});
    for (MediaTime idle = base + 250ms; idle < base + 6s; idle += 250ms) writer.note_idle_video(idle);
    auto stats = writer.finish();
    ASSERT_TRUE(stats.has_value()) << stats.error();

    auto frames = decode_frames(path, 0, 0, kWidth, kHeight);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_GE(frames->size(), 4u);
    std::vector<double> errors;
    for (const auto& frame : *frames) {
        double error = 0;
        for (uint32_t y = 0; y < kHeight; y += 2)
            for (uint32_t x = 0; x < kWidth; ++x)
                error += std::abs(int(frame.at(x, y) & 255) - int(pixels->at((size_t(y) * kWidth + x) * 4)));
        errors.push_back(error / (kWidth * kHeight / 2));
    }
    const double later = *std::min_element(errors.begin() + 1, errors.end());
    std::string each;
    for (double e : errors) each += " " + std::to_string(e);
    EXPECT_LE(errors.front(), later + 1.0) << "mean error of each picture:" << each;
    EXPECT_LT(errors.front(), 8.0) << "mean error of each picture:" << each;
}

// Quality-led, the encoder still keeps the movie's bitrate (2 Mbit/s for 320 x 240) as a
// ceiling: pictures of noise, which no quality fits into it, come out coarse enough that after
// the first second no second of the movie carries more than the ceiling allows (a quarter of
// slack: the aim changes only after a second that went over).
TEST(LiveMovie, QualityLedPicturesStayUnderTheBitrateCeiling) {
    TempDir dir;
    const auto path = dir / "noise.mov";
    auto writer = offline_writer(path, 320, 240, false, false);
    std::minstd_rand random(7);
    const MediaTime base = 100s, frame = MediaTime(1s) / 30;
    for (int i = 0; i < 150; ++i) {
        auto pixels = std::make_shared<std::vector<uint8_t>>(320 * 240 * 4);
        for (auto& p : *pixels) p = uint8_t(random());
        writer.append_video_frame({.width = 320, .height = 240, .stride = 320 * 4,
                                   .bgra = std::shared_ptr<const uint8_t>(pixels, pixels->data()),
                                   .pts = base + i * frame});
    }
    auto stats = writer.finish();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    auto probe = ffprobe(path, true);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    const auto packets = probe->packets_of(0);
    ASSERT_EQ(packets.size(), 150u);
    for (double from = 1.0; from + 1.0 <= 5.0; from += 0.5) {
        double bits = 0;
        for (const auto& p : packets)
            if (p.pts >= from && p.pts < from + 1.0) bits += double(p.size) * 8;
        EXPECT_LE(bits, 2'000'000 * 1.25) << "the second from " << from;
    }
}

// Ends the session at `end`, waits for the movie to be finished and expects it complete.
void finish_session(platform::media::MovieWriter& w, MediaTime end) {
    w.end_session(end);
    auto done = std::make_shared<base::Completion>();
    w.finish(base::signaller(done));
    while (!done->wait_for(base::kCompletionSlice)) {}
    ASSERT_EQ(w.status(), platform::media::WriterStatus::Completed) << w.error_text();
}

std::vector<float> slice(const std::vector<float>& samples, double from, double to) {
    const size_t a = std::min(samples.size(), size_t(from * 48000)), b = std::min(samples.size(), size_t(to * 48000));
    return {samples.begin() + long(a), samples.begin() + long(b)};
}

// Digital silence between sounds: the encoder sees only the first few silent frames of a stretch
// and the rest repeat its packet for silence. What a player decodes must not tell: silence stays
// exactly silent, and the sound after it lies where it was fed, at full level.
TEST(LiveMovie, SilenceBetweenSoundsDecodesToSilenceWithTheSoundsInPlace) {
    TempDir dir;
    const auto path = dir / "sound.mov";
    constexpr uint64_t kRate = 48000;
    {
        platform::media::MovieWriterOptions options{.path = path, .with_video = false, .real_time = false};
        options.audio.push_back({.name = "system audio"});
        auto writer = platform::media::open_movie_writer(options);
        ASSERT_TRUE(writer.has_value()) << writer.error();
        auto& w = **writer;
        w.start_session(0s);
        // 10 ms buffers over 4 s: a tone over [1.0, 1.5) s and [3.0, 3.2) s, digital silence elsewhere.
        const auto sounding = [](uint64_t at) { return (at >= kRate && at < kRate * 3 / 2) || (at >= 3 * kRate && at < kRate * 16 / 5); };
        for (uint64_t at = 0; at < 4 * kRate; at += 480) {
            const ToneShape shape{.amplitude = sounding(at) ? 0.25 : 0.0};
            ASSERT_TRUE(w.append_audio(0, tone(shape, at, 480, MediaTime(int64_t(at * 1'000'000'000 / kRate)))));
        }
        ASSERT_NO_FATAL_FAILURE(finish_session(w, 4s));
    }
    auto reader = platform::media::open_pcm_reader(path);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    ASSERT_TRUE((*reader)->start());
    std::vector<float> left;  // the first channel
    while (auto pcm = (*reader)->next())
        for (size_t i = 0; i < pcm->samples.size(); i += pcm->channels) left.push_back(pcm->samples[i]);
    ASSERT_EQ((*reader)->status(), platform::media::ReaderStatus::Completed);
    EXPECT_NEAR(double(left.size()), 4.0 * kRate, 2048);

    // Where each sound begins, and how loud it is while it lasts.
    const auto onset = [&](size_t from) {
        for (size_t i = from; i < left.size(); ++i)
            if (std::fabs(left[i]) > 0.02f) return i;
        return left.size();
    };
    const auto rms = [&](size_t from, size_t count) {
        double sum = 0;
        for (size_t i = from; i < from + count && i < left.size(); ++i) sum += double(left[i]) * left[i];
        return std::sqrt(sum / double(count));
    };
    const auto silent = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < left.size(); ++i)
            if (left[i] != 0.0f) return false;
        return true;
    };
    const size_t first = onset(0), second = onset(first + kRate);
    ASSERT_LT(second, left.size());
    EXPECT_NEAR(double(first), double(kRate), 1100);  // the encoder's priming may stay in front
    EXPECT_NEAR(double(second - first), 2.0 * kRate, 32);
    EXPECT_NEAR(rms(first + 2048, kRate / 4), 0.25 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(rms(second + 2048, kRate / 10), 0.25 / std::sqrt(2.0), 0.02);
    EXPECT_TRUE(silent(first + kRate / 2 + 2048, second - 2048));
    EXPECT_TRUE(silent(second + kRate / 5 + 2048, left.size()));
}

// A plain movie's sound track lasts exactly the samples written, with or without pictures beside
// it, whatever part of an AAC frame the last one fills: a player stops at its last sample, and a
// movie that follows it on the same time line (the next rolling segment) takes up at the next.
TEST(LiveMovie, APlainMoviesSoundEndsAtItsLastSample) {
    constexpr int64_t kRate = 48000;
    const struct {
        int64_t samples;
        bool with_video;
    } cases[] = {{1000, false}, {1024, false}, {kRate + 333, false}, {kRate + 333, true}, {2 * kRate + 1023, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + (c.with_video ? " samples beside pictures" : " samples"));
        TempDir dir;
        const auto path = dir / "sound.mov";
        platform::media::MovieWriterOptions options{
            .path = path, .video = {.width = 64, .height = 48, .bitrate = 500'000}, .with_video = c.with_video,
            .fragmented = false, .real_time = false};
        options.audio.push_back({.name = "system audio"});
        auto writer = platform::media::open_movie_writer(options);
        ASSERT_TRUE(writer.has_value()) << writer.error();
        auto& w = **writer;
        w.start_session(0s);
        if (c.with_video) {
            ASSERT_TRUE(w.append_video(moving_frame(64, 48, 0, 0s), 0s));
        }
        for (int64_t at = 0; at < c.samples; at += 480) {
            const auto frames = uint32_t(std::min<int64_t>(480, c.samples - at));
            ASSERT_TRUE(w.append_audio(0, tone({}, uint64_t(at), frames, MediaTime(at * 1'000'000'000 / kRate))));
        }
        ASSERT_NO_FATAL_FAILURE(finish_session(w, MediaTime(c.samples * 1'000'000'000 / kRate)));

        auto probe = ffprobe(path);
        ASSERT_TRUE(probe) << probe.error();
        ASSERT_EQ(probe->of_type("audio").size(), 1u);
        const auto sound = probe->of_type("audio")[0];
        EXPECT_EQ(sound.start_time, 0.0) << "the encoder's priming is not played";
        EXPECT_EQ(std::llround(sound.duration * kRate), c.samples);
        if (c.with_video) {
            EXPECT_NEAR(probe->of_type("video")[0].duration, sound.duration, 1.0 / 90000);
        }
    }
}

// A recording's writer takes sound in real time: while it is busy (here with a large first
// picture) the sound waits in its queue. The stop hands over its last sound in 5 ms buffers; a
// second of them must all be taken, or the movie's sound would end short of its pictures.
TEST(LiveMovie, ARealTimeWriterBehindTheCaptureTakesEverySmallSoundBufferUpToTheStop) {
    constexpr int64_t kRate = 48000;
    constexpr uint32_t kBuffer = kRate / 200;
    constexpr int kBuffers = 200;
    TempDir dir;
    const auto path = dir / "stop.mov";
    platform::media::MovieWriterOptions options{
        .path = path, .video = {.width = 3840, .height = 2160, .bitrate = 24'000'000}, .fragmented = true,
        .real_time = true};
    options.audio.push_back({.name = "microphone"});
    auto writer = platform::media::open_movie_writer(options);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    auto& w = **writer;
    w.start_session(0s);
    ASSERT_TRUE(w.append_video(moving_frame(3840, 2160, 0, 0s), 0s));
    int taken = 0;
    for (int i = 0; i < kBuffers && w.audio_ready(0); ++i, ++taken) {
        const int64_t at = int64_t(i) * kBuffer;
        ASSERT_TRUE(w.append_audio(0, tone({}, uint64_t(at), kBuffer, MediaTime(at * 1'000'000'000 / kRate))));
    }
    EXPECT_EQ(taken, kBuffers) << "the writer stopped taking sound after " << taken << " buffers";
    ASSERT_NO_FATAL_FAILURE(finish_session(w, MediaTime(int64_t(taken) * kBuffer * 1'000'000'000 / kRate)));
    auto probe = ffprobe(path);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("audio").size(), 1u);
    EXPECT_NEAR(probe->of_type("audio")[0].end(), probe->of_type("video")[0].end(), 1024.0 / kRate);
}

TEST(NormalizeRecording, MixesBothSourcesByTheirTimelinesAndCopiesTheVideo) {
    TempDir dir;
    const auto source = dir / "two.mov";
    auto writer = offline_writer(source, 640, 360, true, true);
    feed(writer, 640, 360, {.video_seconds = 6, .audio_seconds = 6, .mic_from = 3s});
    ASSERT_TRUE(writer.finish().has_value());

    const auto normalized = dir / "two.normalized.mov";
    auto done = fw::normalize_recording(source, normalized);
    ASSERT_TRUE(done.has_value()) << done.error();

    auto before = ffprobe(source, true);
    auto after = ffprobe(normalized, true);
    ASSERT_TRUE(before.has_value() && after.has_value());
    ASSERT_EQ(after->of_type("video").size(), 1u);
    const auto audio = after->of_type("audio");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].codec_name, "aac");
    EXPECT_EQ(audio[0].sample_rate, 48000);
    EXPECT_EQ(audio[0].channels, 2);
    EXPECT_NEAR(double(audio[0].bit_rate), 192000, 20000);

    // The video packets are the source's, byte for byte.
    const auto video_before = before->packets_of(0), video_after = after->packets_of(0);
    ASSERT_EQ(video_before.size(), video_after.size());
    for (size_t i = 0; i < video_before.size(); ++i) {
        EXPECT_EQ(video_before[i].data_hash, video_after[i].data_hash) << "packet " << i;
        EXPECT_NEAR(video_before[i].pts, video_after[i].pts, 1e-6) << "packet " << i;
    }

    // One track holding both tones, each where it was: the microphone's only
    // from its start at 3 s.
    auto samples = decode_audio(normalized);
    ASSERT_TRUE(samples.has_value()) << samples.error();
    const auto early = slice(*samples, 0.5, 2.5), late = slice(*samples, 3.5, 5.5);
    EXPECT_GT(tone_level(early, 440), 0.1);
    EXPECT_LT(tone_level(early, 880), 0.01);
    EXPECT_GT(tone_level(late, 440), 0.1);
    EXPECT_GT(tone_level(late, 880), 0.1);
    // The source is left as it was.
    EXPECT_EQ(ffprobe(source)->of_type("audio").size(), 2u);
}

TEST(NormalizeRecording, AMovieWithoutAudioKeepsItsVideoAlone) {
    TempDir dir;
    const auto source = dir / "silent.mov";
    auto writer = offline_writer(source, 320, 240, false, false);
    feed(writer, 320, 240, {.video_seconds = 2, .audio_seconds = 0});
    ASSERT_TRUE(writer.finish().has_value());
    ASSERT_TRUE(fw::normalize_recording(source, dir / "out.mov").has_value());
    auto after = ffprobe(dir / "out.mov");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->of_type("video").size(), 1u);
    EXPECT_TRUE(after->of_type("audio").empty());
}

TEST(NormalizeRecording, AMovieWithoutVideoFails) {
    TempDir dir;
    const auto source = dir / "audio.mov";
    auto made = base::run({.program = "ffmpeg",
                           .args = {"-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac", source.string()},
                           .timeout = std::chrono::milliseconds(60'000)});
    ASSERT_TRUE(made.has_value() && made->success());
    const auto destination = dir / "out.mov";
    EXPECT_EQ(fw::normalize_recording(source, destination).error(), "recording has no readable video track");
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_EQ(fw::normalize_recording(dir / "missing.mov", destination).error(),
              "create asset reader: No such file or directory");
}

// A movie cut inside a fragment: the header (and ffprobe's header duration)
// still promises the whole fragment; the probe answers what a reader gets, and
// the remux of the cut file indeed ends there.
TEST(MovieProbe, ACutMovieLastsAsFarAsItsPacketsCanBeRead) {
    TempDir dir;
    const auto whole = dir / "whole.mov";
    auto writer = offline_writer(whole, 640, 360, true, false);
    feed(writer, 640, 360, {.video_seconds = 7, .audio_seconds = 7});
    ASSERT_TRUE(writer.finish().has_value());
    const auto full = platform::media::probe_durations(whole);
    ASSERT_TRUE(full.has_value());
    EXPECT_FALSE(full->truncated);

    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const double fraction : {0.3, 0.55, 0.8, 0.93}) {
        SCOPED_TRACE(fraction);
        const auto cut = dir / "cut.mov";
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), long(bytes.size() * fraction));
        const auto durations = platform::media::probe_durations(cut);
        ASSERT_TRUE(durations.has_value()) << durations.error();
        EXPECT_TRUE(durations->truncated);
        ASSERT_TRUE(durations->video_seconds.has_value());
        auto header = ffprobe(cut);
        ASSERT_TRUE(header.has_value());
        EXPECT_LT(*durations->video_seconds, header->of_type("video")[0].duration);
        EXPECT_GT(*durations->video_seconds, 7 * fraction - 2.5);

        const auto remuxed = dir / "remuxed.mov";
        ASSERT_TRUE(fw::normalize_recording(cut, remuxed).has_value());
        const auto after = platform::media::probe_durations(remuxed);
        ASSERT_TRUE(after.has_value());
        EXPECT_NEAR(after->video_seconds.value_or(0), *durations->video_seconds, 0.05);
    }
}

}  // namespace

namespace {

namespace media = platform::media;

// The encoder fails behind the caller's back: the failure surfaces on a later
// append, and the file keeps every fragment completed before it.
TEST(MovieWriterFailure, AnEncodeFailureSurfacesOnALaterAppendAndKeepsCompleteFragments) {
    TempDir dir;
    const auto path = dir / "failed.mov";
    auto options = fw::live_movie_options(path, 640, 360, true, false);
    auto writer = media::open_movie_writer(options);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    auto& w = **writer;
    const MediaTime base = 50s;
    w.start_session(base);
    uint32_t index = 0;
    auto next_frame = [&] { return moving_frame(640, 360, index, base + MediaTime(index * 33'333'333)); };
    for (; index < 150; ++index) {  // 5 s
        while (!w.video_ready()) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(w.append_video(next_frame(), *next_frame().pts).has_value());
    }
    media::VideoFrame broken = next_frame();
    broken.bgra.reset();
    ASSERT_TRUE(w.append_video(broken, base + MediaTime(index++ * 33'333'333)).has_value());
    base::Status later;
    for (int tries = 0; later && tries < 2000; ++tries, ++index) {
        std::this_thread::sleep_for(5ms);
        later = w.append_video(next_frame(), *next_frame().pts);
    }
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error(), "encode screen frame: screen frame without pixels");
    EXPECT_EQ(w.error_text(), later.error());
    EXPECT_EQ(w.status(), media::WriterStatus::Failed);
    EXPECT_FALSE(w.video_ready());
    writer->reset();

    const auto durations = media::probe_durations(path);
    ASSERT_TRUE(durations.has_value()) << durations.error();
    EXPECT_GE(durations->video_seconds.value_or(0), 3.9);
    EXPECT_LE(durations->video_seconds.value_or(99), 5.1);
}

// Once a finish has been given up on, the writer never writes to the path
// again: the stop may already have measured, moved or replaced the file.
TEST(MovieWriterFailure, AnAbandonedWriterNeverTouchesTheFileAgain) {
    TempDir dir;
    const auto path = dir / "abandoned.mov";
    auto writer = media::open_movie_writer(fw::live_movie_options(path, 640, 360, false, false));
    ASSERT_TRUE(writer.has_value()) << writer.error();
    auto& w = **writer;
    w.start_session(0s);
    for (uint32_t i = 0; i < 90; ++i) {
        while (!w.video_ready()) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(w.append_video(moving_frame(640, 360, i, 0s), MediaTime(i * 33'333'333)).has_value());
    }
    w.abandon();
    const auto size = std::filesystem::file_size(path);
    auto done = std::make_shared<base::Completion>();
    w.finish(base::signaller(done));
    writer->reset();  // runs the rest of the queue and the finish, if it still can
    EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST(MovieWriterFailure, AFullDiskSurfacesAsTheWriteFailure) {
    auto writer = media::open_movie_writer(fw::live_movie_options("/dev/full", 320, 240, false, false));
    ASSERT_TRUE(writer.has_value()) << writer.error();  // the header is still in the write buffer
    auto& w = **writer;
    w.start_session(0s);
    base::Status appended;
    for (uint32_t i = 0; appended && i < 2000; ++i) {
        while (w.video_ready() == false && w.status() == media::WriterStatus::Writing)
            std::this_thread::sleep_for(1ms);
        appended = w.append_video(moving_frame(320, 240, i, 0s), MediaTime(i * 33'333'333));
    }
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error(), "write movie: No space left on device");

    auto missing = media::open_movie_writer(fw::live_movie_options("/nonexistent/dir/m.mov", 64, 64, false, false));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "create AVAssetWriter: No such file or directory (os error 2)");
}

// The real writer stores a write failure on its own thread and is not ready from then on: the
// live writer must take that for the failure it is, report it once, tell its observer once (so
// the recording ends) and answer it, rather than count every later sample as dropped.
TEST(MovieWriterFailure, AFileSizeLimitIsTheLiveWritersFailureReportedOnce) {
    TempDir dir;
    auto client = std::make_shared<telemetry::RecordingClient>();
    auto previous = telemetry::bind_client(client);
    base::Result<fw::WriterStats> finished;
    std::vector<std::string> told;  // appends run on this thread: no lock needed
    {
        auto writer = fw::LiveWriter::create(dir / "limited.mov", 320, 240, true, false);
        ASSERT_TRUE(writer.has_value()) << writer.error();
        writer->on_failure([&told](const std::string& failure) { told.push_back(failure); });
        testing_support::ScopedFileSizeLimit limit(96 * 1024);
        const MediaTime base = 10s;
        for (uint32_t i = 0; i < 240; ++i) {  // 8 s at 30 frames a second, with sound
            const MediaTime pts = base + MediaTime(i * 33'333'333LL);
            writer->append_video_frame(moving_frame(320, 240, i, pts));
            writer->append_audio(AudioSource::SystemAudio, tone({}, uint64_t(i) * 1600, 1600, pts));
            std::this_thread::sleep_for(2ms);
        }
        finished = writer->finish();
    }
    telemetry::bind_client(previous);
    ASSERT_FALSE(finished.has_value());
    EXPECT_NE(finished.error().find("write movie: File too large"), std::string::npos) << finished.error();
    EXPECT_EQ(told, std::vector<std::string>{finished.error()}) << "told once, while recording";
    const std::vector<telemetry::RecordingClient::Entry> expected{
        {"sck_writer_failed", telemetry::Level::Error,
         "fragmented recorder stopped writing (" + finished.error() +
             "). The file stays readable up to the last fragment."}};
    EXPECT_EQ(client->messages(), expected);
}

}  // namespace
