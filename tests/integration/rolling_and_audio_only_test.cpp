// Rolling segments and the audio-only recorder on the real capture stream, with tones played
// into the headless session's microphone and speaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "base/process.h"
#include "commands/audio_only.h"
#include "commands/recording_emitter.h"
#include "support/file_size_limit.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "telemetry/recording_client.h"
#include "video/macos/rolling_segments.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ao = audio_only::macos;

using testing_recorder::require_headless_session;

// Clicks every 50 ms (2400 samples at 48 kHz): every join falls between two of them, and the
// distance between the clicks on either side of a join tells, to a few samples, how much sound
// the join lost or repeated.
constexpr int kRate = 48000;
constexpr int kClickPeriod = 2400;

// A click (1 ms at 0.8) every kClickPeriod samples over a quiet tone of `tone_hz` into `sink`
// (the speaker, heard as computer audio, or the microphone's) while the child runs. A second of
// it waits in the audio server. On a busy machine the server still misses a cycle now and then
// and plays silence for it in place of the player's sound (256 to 1024 samples; the clicks after
// it stay in step): the tone, absent only there, tells such a hole from what the recording did.
std::optional<base::Child> play_clicks(const std::string& sink, double seconds, int tone_hz) {
    const std::string script =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
        "\"aevalsrc=0.8*lt(mod(n\\," + std::to_string(kClickPeriod) + ")\\,48)+0.02*sin(2*PI*" + std::to_string(tone_hz) +
        "*n/48000):s=48000:d=" + std::to_string(seconds) +
        "\" -af 'pan=stereo|c0=c0|c1=c0' -f f32le - | pacat --playback --raw --device=" + sink + " "
        "--format=float32le --rate=48000 --channels=2 --client-name=clicks --latency-msec=1000";
    auto child = base::Child::spawn({.program = "bash", .args = {"-c", script}}, {});
    EXPECT_TRUE(child) << child.error();
    if (!child) return std::nullopt;
    // A busy machine may take seconds to start the player: a recording begun before its first
    // click would hold none.
    const std::string heard_on = sink == "mivor_mic_sink" ? "mivor_mic" : sink + ".monitor";
    auto reader = platform::audio::SourceReader::open(heard_on, {.rate = kRate, .channels = 1});
    EXPECT_TRUE(reader) << reader.error();
    bool heard = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; reader && !heard && std::chrono::steady_clock::now() < deadline;) {
        auto samples = reader->read(0.1);
        if (!samples) break;
        heard = std::ranges::any_of(*samples, [](float v) { return std::abs(v) >= 0.27f; });
    }
    EXPECT_TRUE(heard) << "the clicks on " << sink << " were never heard";
    return std::move(*child);
}

// One sound track of a segment as a player of that movie plays it, at 48 kHz mono: from where
// its edit begins (the encoder's priming left out) for the track's length (the padding of its
// last AAC frame left out; this ffmpeg's decoder hands the whole frame out).
base::Result<std::vector<float>> played_sound(const fs::path& movie, size_t track) {
    auto probe = testing_media::ffprobe(movie);
    if (!probe) return std::unexpected(probe.error());
    const auto audio = probe->of_type("audio");
    if (audio.size() <= track) return base::fail("no audio track ", std::to_string(track));
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-v", "error", "-i", movie.string(), "-map", "0:a:" + std::to_string(track), "-ac",
                                   "1", "-ar", "48000", "-f", "f32le", "-"},
                          .timeout = 60s});
    if (!ran) return std::unexpected(ran.error());
    if (!ran->success()) return base::fail("ffmpeg: ", ran->stderr_bytes);
    std::vector<float> samples(std::min(ran->stdout_bytes.size() / 4, size_t(std::llround(audio[track].duration * kRate))));
    std::memcpy(samples.data(), ran->stdout_bytes.data(), samples.size() * 4);
    return samples;
}

// Sample numbers where a click begins: the first sample past half the click's level after at
// least 20 ms below it. At a third of its level, a click just after a join was once found 14
// samples early (the encoder's pre-echo over the tone).
std::vector<int64_t> click_onsets(const std::vector<float>& samples) {
    std::vector<int64_t> onsets;
    size_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.4f) {
            ++quiet;
            continue;
        }
        if (quiet >= kRate / 50) onsets.push_back(int64_t(i));
        quiet = 0;
    }
    return onsets;
}

// Where the audio server played silence in place of the player's sound: runs of at least 2 ms
// without the tone (it stays above 0.01 but for a few samples at each crossing).
struct Hole {
    int64_t start = 0;
    int64_t length = 0;
    int64_t end() const { return start + length; }
};
std::vector<Hole> server_holes(const std::vector<float>& samples) {
    std::vector<Hole> holes;
    int64_t run = 0;
    for (size_t i = 0; i <= samples.size(); ++i) {
        if (i < samples.size() && std::abs(samples[i]) < 0.01f) {
            ++run;
            continue;
        }
        if (run >= 96) holes.push_back({int64_t(i) - run, run});
        run = 0;
    }
    return holes;
}

// Server holes between `from` and `to`; one may have swallowed a click (the server leaves the
// clicks after it in step). Longer runs, or ones the sound ends in, are the recording's own.
int64_t swallowing_holes(const std::vector<Hole>& holes, int64_t from, int64_t to, int64_t sound_end) {
    return std::ranges::count_if(holes, [&](const Hole& h) {
        return h.start >= from && h.end() <= to && h.end() < sound_end && h.length <= 2048;
    });
}

// How far apart the last few clicks lie, for a failure's message: a click missing shows as a
// double period, silence let in as a period grown by its length.
std::string last_spacings(const std::vector<float>& samples) {
    const auto onsets = click_onsets(samples);
    std::string spacings;
    for (size_t k = onsets.size() > 6 ? onsets.size() - 6 : 1; k < onsets.size(); ++k)
        spacings += " " + std::to_string(onsets[k] - onsets[k - 1]);
    for (const Hole& h : server_holes(samples)) spacings += "; hole of " + std::to_string(h.length) + " at " + std::to_string(h.start);
    return spacings;
}

// How far two clicks are out of step: a period apart, or whole periods where a server hole
// between them swallowed clicks.
int64_t out_of_step(int64_t from, int64_t to, const std::vector<Hole>& holes, int64_t sound_end) {
    const int64_t apart = to - from;
    const int64_t periods = swallowing_holes(holes, from, to, sound_end) > 0
                                ? std::max<int64_t>(1, std::llround(double(apart) / kClickPeriod))
                                : 1;
    return apart - periods * kClickPeriod;
}

// A click's onset is found to a sample or so: the decoded clicks are 2400 or 2401 samples apart
// inside a segment.
void expect_joins_in_step(const std::vector<float>& sound, const std::vector<int64_t>& joins) {
    const auto onsets = click_onsets(sound);
    const auto holes = server_holes(sound);
    const int64_t end = int64_t(sound.size());
    std::string off;
    for (int64_t join : joins) {
        const auto after = std::ranges::lower_bound(onsets, join);
        ASSERT_TRUE(after != onsets.begin() && after != onsets.end()) << "clicks around the join at " << join;
        const int64_t step = out_of_step(*std::prev(after), *after, holes, end);
        if (std::abs(step) > 4) off += " " + std::to_string(step);
    }
    // Clicks out of step away from the joins were lost or held up before the recording (a
    // player starved however much was buffered); told so that a failure shows where it lies.
    std::string elsewhere;
    for (size_t k = 1; k < onsets.size(); ++k) {
        const bool across = std::ranges::any_of(joins, [&](int64_t j) { return onsets[k - 1] < j && j <= onsets[k]; });
        const int64_t step = out_of_step(onsets[k - 1], onsets[k], holes, end);
        if (!across && std::abs(step) > 4) elsewhere += " " + std::to_string(step);
    }
    EXPECT_EQ(off, "") << "samples lost (-) or let in (+) at the joins; elsewhere:" << elsewhere;
}

// Over moving content and over a still part of the screen (which sends a sample only now and
// then): every segment is a movie of its own; its sound and its pictures cover the same stretch
// of the recording; and the segments' sound played one after another, computer audio and
// microphone alike, is the sound as it was played, every sample once: across each join the
// clicks stay 2400 samples apart.
TEST(RollingSegments, EachSegmentIsAPlayableMovieAndTheyMeetWithoutAGap) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor segments", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "still" : "moving");
        // Clicks for each scene of their own, longer than any scene takes on a busy machine, and
        // ended with it.
        auto computer_clicks = play_clicks("mivor_speaker", 600, 1000);
        auto microphone_clicks = play_clicks("mivor_mic_sink", 600, 1500);
        const fs::path data = dir / (still ? "still" : "moving");
        const video::RecordingAudioOptions options{.microphone = true, .computer = true, .segment_only = true};
        const auto region = still ? video::VideoScope::Region{800, 600, 320, 240} : video::VideoScope::Region{0, 0, 320, 240};
        ASSERT_TRUE(video::macos::start_with_stream_failure_handler(data, video::VideoScope{region}, options, nullptr));

        std::vector<video::macos::VideoSegmentInfo> segments;
        for (int i = 0; i < 2; ++i) {
            std::this_thread::sleep_for(1500ms);
            auto drained = video::macos::drain_recording_segments(1000);
            ASSERT_TRUE(drained) << drained.error();
            ASSERT_EQ(drained->size(), 1u) << "drain " << i;
            segments.push_back(drained->front());
        }
        std::this_thread::sleep_for(1s);
        auto info = video::macos::stop();
        ASSERT_TRUE(info) << info.error();
        ASSERT_EQ(info->segments.size(), 1u) << "the stop answers the last segment";
        segments.push_back(info->segments.front());

        std::vector<float> sound[2];  // computer audio, microphone
        std::vector<int64_t> joins[2];
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE("segment " + std::to_string(i));
            const auto& s = segments[i];
            EXPECT_EQ(s.index, i);
            if (i > 0) {
                EXPECT_EQ(s.start_ms, segments[i - 1].end_ms) << "segments meet without a gap";
            }
            auto probe = testing_media::ffprobe(s.path, true);
            ASSERT_TRUE(probe) << s.path << ": " << probe.error();
            ASSERT_EQ(probe->of_type("video").size(), 1u);
            EXPECT_EQ(probe->of_type("video")[0].codec_name, "h264");
            ASSERT_EQ(probe->of_type("audio").size(), 2u) << "computer audio and microphone";
            EXPECT_EQ(probe->of_type("audio")[0].codec_name, "aac");
            EXPECT_EQ(s.size_bytes, fs::file_size(s.path));
            // Its sound and its pictures cover the same stretch of the recording, so the segment
            // ends on the recording's time line where the next one starts. The last one ends at
            // the stop, where the stream's end decides what sound reaches it.
            const double pictures = probe->of_type("video")[0].duration;
            if (i + 1 < segments.size()) {
                for (const auto& track : probe->of_type("audio"))
                    EXPECT_NEAR(track.duration, pictures, 1024.0 / kRate) << "sound against pictures";
            }

            for (size_t track : {0, 1}) {
                auto played = played_sound(s.path, track);
                ASSERT_TRUE(played) << played.error();
                if (i > 0) joins[track].push_back(int64_t(sound[track].size()));
                sound[track].insert(sound[track].end(), played->begin(), played->end());
            }
        }
        for (size_t track : {0, 1}) {
            SCOPED_TRACE(track == 0 ? "computer audio" : "microphone");
            expect_joins_in_step(sound[track], joins[track]);
        }
    }
}

// What plays up to a stop is in the movie, and nothing after it: with clicks playing through the
// stop, each sound track of the last segment of a rolling recording, of a plain recording with
// computer audio (the program's own capture; the stop mixes the microphone into it) and of one
// with the microphone alone (the recorder tool) ends with the pictures, and holds the clicks to
// its end.
TEST(RecordingStop, TheSoundRunsToTheEndOfThePictures) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor stop", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    auto computer_clicks = play_clicks("mivor_speaker", 600, 1000);
    auto microphone_clicks = play_clicks("mivor_mic_sink", 600, 1500);
    struct Case {
        const char* name;
        video::RecordingAudioOptions options;
        size_t tracks;
        // How far past a click period the last click may lie from the end: a click in the last
        // few milliseconds may decode too faint to count. The recorder tool ends its movie itself
        // at the interrupt, with its microphone's last frame of sound not always in.
        int64_t slack;
    };
    const Case cases[] = {
        {"last segment", {.microphone = true, .computer = true, .segment_only = true}, 2, kRate / 200},
        {"plain, computer audio and microphone mixed", {.microphone = true, .computer = true}, 1, kRate / 200},
        {"plain, microphone alone", {.microphone = true}, 1, 1024},
    };
    for (const bool still : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (still ? ", still" : ", moving"));
            const auto region =
                still ? video::VideoScope::Region{800, 600, 320, 240} : video::VideoScope::Region{0, 0, 320, 240};
            auto started = video::macos::start_with_stream_failure_handler(dir / (still ? "still" : "moving") / c.name,
                                                                           video::VideoScope{region}, c.options, nullptr);
            ASSERT_TRUE(started) << started.error();
            std::this_thread::sleep_for(1500ms);
            auto info = video::macos::stop();
            ASSERT_TRUE(info) << info.error();
            const std::string movie = c.options.segment_only ? info->segments.at(0).path : info->path;
            auto probe = testing_media::ffprobe(movie);
            ASSERT_TRUE(probe) << probe.error();
            ASSERT_EQ(probe->of_type("audio").size(), c.tracks);
            const double pictures = probe->of_type("video").at(0).end();
            for (size_t track = 0; track < c.tracks; ++track) {
                SCOPED_TRACE("track " + std::to_string(track));
                const double sound = probe->of_type("audio")[track].end();
                EXPECT_NEAR(sound, pictures, 1024.0 / kRate) << "sound against pictures";
                auto played = played_sound(movie, track);
                ASSERT_TRUE(played) << played.error();
                // The last click heard (of either source where the two are mixed) lies within two
                // clicks' periods of the end, and one more for each hole the server played. A busy
                // server also skips a stretch of a player's sound now and then without playing
                // silence (seen: the tone went on in step and a click was gone), which no check
                // of the movie can tell from a lost click: one may be missing.
                const auto last = std::ranges::find_if(played->rbegin(), played->rend(),
                                                       [](float v) { return std::abs(v) >= 0.27f; });
                const int64_t quiet_end = last - played->rbegin();
                const int64_t size = int64_t(played->size());
                const int64_t swallowed = swallowing_holes(server_holes(*played), size - quiet_end, size, size);
                EXPECT_LE(quiet_end, (2 + swallowed) * kClickPeriod + c.slack)
                    << "no click in the sound's last " << quiet_end << " samples of " << played->size()
                    << "; the last clicks' spacing:" << last_spacings(*played);
            }
        }
    }
}

// A segment whose movie could not be written (a file-size limit here, a full disk in the field)
// is answered as a failure by the drain, not handed over as if it were whole.
TEST(RollingSegments, AWriteFailureOfASegmentFailsItsDrain) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor segments", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    const video::RecordingAudioOptions options{.segment_only = true};
    ASSERT_TRUE(video::macos::start_with_stream_failure_handler(
        dir.path(), video::VideoScope{video::VideoScope::Region{0, 0, 320, 240}}, options, nullptr));
    std::this_thread::sleep_for(1s);
    base::Result<std::vector<video::macos::VideoSegmentInfo>> drained;
    {
        testing_support::ScopedFileSizeLimit limit(32 * 1024);
        std::this_thread::sleep_for(1500ms);
        drained = video::macos::drain_recording_segments(1000);
    }
    ASSERT_FALSE(drained.has_value()) << drained->size() << " segments";
    EXPECT_EQ(drained.error(), "remove rolling capture-stream recording output: write movie: File too large");
    EXPECT_TRUE(video::macos::stop());
}

TEST(AudioOnlyRecording, RecordsTheToneAsAudioAlone) {
    require_headless_session();
    testing_media::TempDir dir;
    ao::Environment env = ao::environment();  // the real parts test_main.cpp binds
    env.app_data_dir = [&]() -> base::Result<fs::path> { return dir.path(); };
    // The bound extraction, after a look at what the session wrote.
    std::optional<testing_media::Probe> movie_probe;
    env.extract_audio = [&, extract = env.extract_audio](const fs::path& movie) -> base::Result<fs::path> {
        auto probe = testing_media::ffprobe(movie);
        if (!probe) return std::unexpected(probe.error());
        movie_probe = *probe;
        return extract(movie);
    };
    ao::ScopedEnvironment scoped(env);

    // Started once the tone is heard: a player that starts late on a busy machine would leave the
    // note silent.
    auto tone = testing_recorder::play_heard_tone("mic", 10, 440);
    ASSERT_TRUE(tone);
    ASSERT_TRUE(ao::start({.microphone = true, .computer = true}, nullptr));
    std::this_thread::sleep_for(3s);
    auto info = ao::stop();
    ASSERT_TRUE(info) << info.error();

    ASSERT_TRUE(movie_probe);
    EXPECT_TRUE(movie_probe->of_type("video").empty()) << "the session writes audio alone";
    EXPECT_EQ(movie_probe->of_type("audio").size(), 2u);
    EXPECT_TRUE(info->path.ends_with(".audio.m4a"));
    EXPECT_FALSE(fs::exists(fs::path(info->path).replace_extension().replace_extension("mov")));
    EXPECT_EQ(info->size_bytes, fs::file_size(info->path));
    EXPECT_GE(info->duration_ms, 3000u);
    EXPECT_FALSE(info->truncated_by_device_loss);
    EXPECT_FALSE(fs::exists(dir / ao::kStateFileName)) << "a finished note is nothing to recover";
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05);
}

// A write failure of the movie (a file-size limit here, a full disk in the field) must end the
// recording as a failure: told to the front end and telemetry once, and the result marked cut
// short, instead of the rest of the sound being dropped in silence.
TEST(AudioOnlyRecording, AWriteFailureEndsTheRecordingAsAFailure) {
    require_headless_session();
    testing_media::TempDir dir;
    ao::Environment env = ao::environment();  // the real parts test_main.cpp binds
    env.app_data_dir = [&]() -> base::Result<fs::path> { return dir.path(); };
    ao::ScopedEnvironment scoped(env);
    auto client = std::make_shared<telemetry::RecordingClient>();
    auto previous = telemetry::bind_client(client);
    auto emitter = std::make_shared<commands::RecordingEmitter>();

    // What reaches the file before the failure is its first second: the tone must be playing.
    auto tone = testing_recorder::play_heard_tone("mic", 30, 440);
    ASSERT_TRUE(commands::start_audio_only_recording(emitter, {.microphone = true, .computer = true}));
    {
        // About a second of both sources: the failure comes with the first fragments written past
        // it. Waited for as the front end hears it, for 12 s at most.
        testing_support::ScopedFileSizeLimit limit(64 * 1024);
        for (int i = 0; i < 1200 && emitter->events().empty(); ++i) std::this_thread::sleep_for(10ms);
    }
    // The note is stopped well after what was kept ends: its length must be what was kept.
    std::this_thread::sleep_for(2s);
    auto info = commands::stop_audio_only_recording();
    telemetry::bind_client(previous);
    ASSERT_TRUE(info) << info.error();

    const std::string failure = "write movie: File too large";
    EXPECT_TRUE(info->truncated_by_device_loss);
    const std::vector<commands::RecordingEmitter::Event> events{
        {"mivor:audio-native-error", base::json::Object{{"message", failure}}}};
    EXPECT_EQ(emitter->events(), events);
    std::vector<telemetry::RecordingClient::Entry> failures;
    for (const auto& m : client->messages())
        if (m.code_or_category.starts_with("macos_audio_only")) failures.push_back(m);
    const std::vector<telemetry::RecordingClient::Entry> expected{
        {"macos_audio_only_recording_failed", telemetry::Level::Error, failure},
        {"macos_audio_only_partial_capture", telemetry::Level::Warning,
         "recording ended unexpectedly; preserving partial audio: " + failure}};
    EXPECT_EQ(failures, expected);
    // What reached the file before the failure is kept, and the stop tells its length.
    auto kept = testing_media::ffprobe(info->path);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_NEAR(double(info->duration_ms) / 1000.0, kept->duration, 0.3);
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05);
}

}  // namespace
