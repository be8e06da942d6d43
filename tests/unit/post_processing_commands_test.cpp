// The post-processing command bodies: compression thresholds and fallbacks,
// which files they delete, their events, and the audio extracts, chunks and
// segments of real movies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "base/files.h"
#include "base/json/write.h"
#include "base/paths.h"
#include "commands/processing_progress.h"
#include "commands/recording_emitter.h"
#include "commands/recording_post_processing.h"
#include "video/post_processing.h"
#include "support/media_fixtures.h"
#include "support/file_size_limit.h"
#include "support/movie_checks.h"
#include "support/temp_dir.h"
#include "support/writing_export.h"

namespace {

using namespace std::chrono_literals;
using commands::CompressOutcome;
using commands::RecordingEmitter;
using testing_media::TempDir;

// Opening the stream creates or truncates the file, and resize_file then extends it to size
// without writing data. The contents read as zeros, which makes a file of an exact large size
// cheap to produce.
void sparse_file(const std::filesystem::path& path, uint64_t size) {
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
}

std::string json(const base::json::Value& value) {
    return base::json::to_compact(value);
}

using testing_media::completing_with;

// 100 MiB is 100×1024×1024 = 104,857,600 bytes, and this file is one byte smaller. Below that size
// the input path and size come back with compressed false, no event is emitted and no output is
// written.
TEST(CompressRecordingIfLarge, BelowOneHundredMebibytesNothingHappens) {
    TempDir dir;
    const auto file = (dir / "mivor-1.mov").string();
    sparse_file(file, 104'857'599);
    RecordingEmitter events;
    auto outcome = commands::compress_recording_if_large(events, file, {.recordings_dir = dir.path()});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (CompressOutcome{file, 104'857'599, false}));
    EXPECT_TRUE(events.events().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "mivor-1.compressed.mp4"));
}

// At exactly 100 MiB compression is attempted. The export of an all-zero file fails, yet the
// outcome still succeeds and names the untouched input. The first event carries the input size,
// and progress is reported from 0.0 to 1.0 even though the export failed.
TEST(CompressRecordingIfLarge, AtOneHundredMebibytesAFailedCompressionAnswersTheInput) {
    TempDir dir;
    const auto file = (dir / "mivor-1.mov").string();
    sparse_file(file, 104'857'600);  // zeros: no movie, so the export fails
    RecordingEmitter events;
    auto outcome = commands::compress_recording_if_large(events, file, {.recordings_dir = dir.path()});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (CompressOutcome{file, 104'857'600, false}));
    EXPECT_EQ(json(events.events().front().payload), "104857600");
    EXPECT_EQ(events.events().front().name, "mivor:compress-progress");
    const auto progress = events.payloads("mivor:processing-progress");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(json(progress.front()), R"({"phase":"compressing","progress":0.0,"input_size":104857600})");
    EXPECT_EQ(json(progress.back()), R"({"phase":"compressing","progress":1.0,"input_size":104857600})");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(CompressRecordingIfLarge, ASmallerMovieReplacesTheInputOnlyInsideTheRecordingsFolder) {
    TempDir movies;
    ASSERT_TRUE(testing_media::make_fixture(movies / "small.mp4", {.seconds = 0.5}));
    auto small = base::read_file(movies / "small.mp4");
    ASSERT_TRUE(small);
    // written is the byte content that the fake export completes with; nullopt means it writes
    // nothing. in_recordings decides whether the input's own folder is used as the recordings
    // folder.
    struct Case {
        const char* name;
        std::optional<std::string> written;
        bool in_recordings;
        bool compressed, input_kept, output_kept;
    };
    // The input is deleted only when the output is a readable movie smaller than the input and the
    // input lies inside the recordings folder. An output that is not kept is removed, as in the
    // last four rows.
    const Case cases[] = {
        {"smaller, in the recordings folder", *small, true, true, false, true},
        {"smaller, imported from elsewhere", *small, false, true, true, true},
        {"not smaller", std::string(104'857'600, 'm'), true, false, true, false},
        {"nothing written", std::nullopt, true, false, true, false},
        // Neither is a movie: the input stays, whatever the sizes say.
        {"empty", std::string(), true, false, true, false},
        {"smaller but unreadable", std::string(1000, 'm'), true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "recordings");
        const auto file = (dir / "mivor-1.mov").string();
        sparse_file(file, 104'857'600);
        // When in_recordings is false, the recordings folder is a subfolder that does not hold the
        // input. The input then counts as imported from elsewhere and has to be kept.
        const auto recordings = c.in_recordings ? dir.path() : dir / "recordings";
        RecordingEmitter events;
        auto outcome = commands::compress_recording_if_large(
            events, file, {.recordings_dir = recordings, .exports = completing_with(c.written)});
        ASSERT_TRUE(outcome);
        const auto output = dir / "mivor-1.compressed.mp4";
        EXPECT_EQ(outcome->compressed, c.compressed);
        EXPECT_EQ(outcome->path, c.compressed ? output.string() : file);
        // A compressed outcome reports the written output's size; otherwise it reports the input's
        // 104,857,600 bytes.
        EXPECT_EQ(outcome->size_bytes, c.compressed ? c.written->size() : 104'857'600u);
        EXPECT_EQ(std::filesystem::exists(file), c.input_kept);
        EXPECT_EQ(std::filesystem::exists(output), c.output_kept);
    }
}

// The fragmented movie is damaged and then padded to the threshold so that compression is tried.
// The outcome reports the input as not compressed, and the file keeps its padded size.
TEST(CompressRecordingIfLarge, ARecordingWhoseFragmentsAreDamagedIsKept) {
    TempDir dir;
    const auto file = dir / "mivor-1.mov";
    ASSERT_TRUE(testing_media::make_fixture(file, {.seconds = 2, .audio = {testing_media::sine(1000, 0.2)},
                                                   .fragmented = true}));
    ASSERT_TRUE(testing_media::damage_fragments(file));
    std::filesystem::resize_file(file, 104'857'600);
    RecordingEmitter events;
    auto outcome = commands::compress_recording_if_large(events, file.string(), {.recordings_dir = dir.path()});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (CompressOutcome{file.string(), 104'857'600, false}));
    EXPECT_EQ(std::filesystem::file_size(file), 104'857'600u);
}

// A missing input is the only failure case here; the error keeps the operating system's text and
// code.
TEST(CompressRecordingIfLarge, AMissingFileIsTheOnlyFailure) {
    RecordingEmitter events;
    auto outcome = commands::compress_recording_if_large(events, "/nonexistent/mivor-1.mov");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "stat: No such file or directory (os error 2)");
}

// A clock the test moves by hand.
class ManualClock final : public base::Clock {
public:
    std::chrono::system_clock::time_point wall() const override { return {}; }
    std::chrono::steady_clock::time_point monotonic() const override { return now; }
    // Starts one hour past the steady clock's epoch, so the clock is never at the zero time point;
    // the test advances it by hand.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST(ProgressReporter, EmitsClampedValuesAtMostEvery80Milliseconds) {
    struct Step {
        std::chrono::milliseconds after;
        float progress;
        // Each step's after is added to the clock before reporting. emitted is the expected text
        // of the "progress" value.
        const char* emitted;  // the "progress" written, or null when nothing is emitted
    };
    const Step steps[] = {
        {0ms, -0.2f, "0.0"},       // the first report always goes out
        {10ms, 0.3f, nullptr},     // too soon
        {70ms, 0.4f, "0.4"},       // 80 ms after the last event
        {79ms, 0.5f, nullptr},
        {0ms, 1.3f, "1.0"},        // one or more always goes out, clamped
        {0ms, NAN, "null"},        // so does not-a-number
        {80ms, 0.1f, "0.1"},       // a float written as its shortest text
    };
    ManualClock clock;
    RecordingEmitter events;
    // payloads() still lists every attempted emit even though each one fails, so the cumulative
    // counts below track what the reporter sent.
    events.fail_with("window gone");  // failures to emit change nothing
    // The phase "repairing_audio" and the input size 42 appear unchanged in every payload.
    commands::ProgressReporter reporter(events, "repairing_audio", 42, clock);
    size_t expected = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.progress);
        clock.now += step.after;
        reporter.report(step.progress);
        const auto payloads = events.payloads("mivor:processing-progress");
        if (step.emitted) ++expected;
        // The count is cumulative and checked after every step, so an emit that happens one step
        // early or late fails here.
        ASSERT_EQ(payloads.size(), expected);
        if (step.emitted) {
            EXPECT_EQ(json(payloads.back()),
                      std::string(R"({"phase":"repairing_audio","progress":)") + step.emitted + R"(,"input_size":42})");
        }
    }
}

// Both paths are canonicalised, so ".." and symbolic links are resolved before whole components
// are compared. "recordings-old" starts with the same characters but is not inside the folder; the
// folder itself and a file that does not exist both give false.
TEST(LiesWithin, ComparesWholeComponentsOfCanonicalPaths) {
    TempDir dir;
    std::filesystem::create_directories(dir / "recordings" / "sub");
    std::filesystem::create_directories(dir / "recordings-old");
    std::ofstream(dir / "recordings" / "a.mov").close();
    std::ofstream(dir / "recordings" / "sub" / "b.mov").close();
    std::ofstream(dir / "recordings-old" / "c.mov").close();
    std::ofstream(dir / "d.mov").close();
    std::filesystem::create_symlink(dir / "d.mov", dir / "recordings" / "link.mov");
    const auto folder = dir / "recordings";
    struct Case {
        std::filesystem::path path;
        bool inside;
    };
    const Case cases[] = {
        {folder / "a.mov", true},
        {folder / "sub" / "b.mov", true},
        {dir / "recordings" / ".." / "recordings" / "a.mov", true},
        {dir / "recordings-old" / "c.mov", false},
        {folder / ".." / "d.mov", false},
        {folder / "link.mov", false},  // a link leading out of the folder
        {folder, false},
        {folder / "missing.mov", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::lies_within(c.path, folder), c.inside) << c.path;
}

class RealMovieCommands : public ::testing::Test {
protected:
    // The movies are made once for the whole suite: a 5-second movie with a 1 kHz tone and a
    // 1-second movie without sound. dir_ is allocated on the heap so it outlives each test, and
    // TearDownTestSuite deletes it. Every output these tests write lands next to these movies.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        ASSERT_TRUE(testing_media::make_fixture(movie(), {.seconds = 5, .audio = {testing_media::sine(1000, 0.2)}}));
        ASSERT_TRUE(testing_media::make_fixture(*dir_ / "silent.mov", {.seconds = 1}));
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::filesystem::path movie() { return *dir_ / "mivor-7.mov"; }
    static TempDir* dir_;
};
TempDir* RealMovieCommands::dir_ = nullptr;

TEST_F(RealMovieCommands, AudioIsExtractedNextToTheMovie) {
    // The result is a Result that holds an optional path. The extract is named after the movie's
    // stem with ".audio.m4a" and lasts as long as the movie, within 0.05 s.
    auto audio = commands::extract_audio_from_recording(movie().string());
    ASSERT_TRUE(audio) << audio.error();
    ASSERT_TRUE(*audio);
    EXPECT_EQ(**audio, (*dir_ / "mivor-7.audio.m4a").string());
    auto probe = testing_media::ffprobe(**audio);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration, 5.0, 0.05);

    // A movie without sound gives an error carrying a user-facing message, not an empty answer.
    auto none = commands::extract_audio_from_recording((*dir_ / "silent.mov").string());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "This recording has no sound to extract.");
}

// An export that runs into a full disk (here a file size limit) fails, and leaves no part of its
// movie where a later step would take it for a whole one.
TEST_F(RealMovieCommands, AnExportThatCannotBeWrittenFailsAndLeavesNothing) {
    struct Case {
        const char* name;
        std::function<base::Result<std::filesystem::path>()> run;
        std::filesystem::path destination;
    };
    // Each case calls the export directly and names the file it would write next to the movie.
    const Case cases[] = {
        {"compression", [] { return video::compress_recording(movie(), {}); },
         *dir_ / "mivor-7.compressed.mp4"},
        {"audio extraction", [] { return video::extract_audio(movie()); },
         *dir_ / "mivor-7.audio.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Result<std::filesystem::path> done;
        {
            // The 8 KiB limit holds only inside this block, so the checks after it run without the
            // limit.
            testing_support::ScopedFileSizeLimit limit(8 * 1024);
            done = c.run();
        }
        ASSERT_FALSE(done);
        // After the failure no file remains at the destination, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(c.destination));
    }
}

TEST_F(RealMovieCommands, AnEmptyAudioExtractIsDeletedAndAnswersNull) {
    // The fake export writes an empty file. The command deletes it and answers success with no
    // path.
    auto audio = commands::extract_audio_from_recording(movie().string(), {.exports = completing_with(std::string())});
    ASSERT_TRUE(audio);
    EXPECT_FALSE(*audio);
    EXPECT_FALSE(std::filesystem::exists(*dir_ / "mivor-7.audio.m4a"));
}

TEST_F(RealMovieCommands, ChunksCoverTheWindowsThatHoldAudio) {
    // The front end's duration runs past the movie: the last window is empty.
    auto chunks = commands::extract_audio_chunks_from_recording(movie().string(), 2'000, 7'000);
    ASSERT_TRUE(chunks) << chunks.error();
    ASSERT_EQ(chunks->size(), 3u);
    const double lengths[] = {2.0, 2.0, 1.0};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ((*chunks)[k].index, k);
        EXPECT_EQ((*chunks)[k].path, (*dir_ / ("mivor-7.chunk-" + std::to_string(k) + ".m4a")).string());
        EXPECT_EQ((*chunks)[k].size_bytes, std::filesystem::file_size((*chunks)[k].path));
        auto probe = testing_media::ffprobe((*chunks)[k].path);
        ASSERT_TRUE(probe);
        EXPECT_NEAR(probe->duration, lengths[k], 0.05);
    }
    EXPECT_EQ((*chunks)[2].end_ms, 6'000u);
    EXPECT_FALSE(std::filesystem::exists(*dir_ / "mivor-7.chunk-3.m4a"));
}

TEST_F(RealMovieCommands, SegmentsAreCopiesOfTheirWindows) {
    // Windows of 2000 ms over 5000 ms give 0–2, 2–4 and 4–5 s. Each segment is a QuickTime file
    // holding exactly one h264 video stream, and that stream's end matches the window's length.
    auto segments = commands::extract_video_segments_from_recording(movie().string(), 2'000, 5'000);
    ASSERT_TRUE(segments) << segments.error();
    ASSERT_EQ(segments->size(), 3u);
    for (const auto& segment : *segments) {
        SCOPED_TRACE(segment.index);
        EXPECT_EQ(segment.content_type, "video/quicktime");
        auto probe = testing_media::ffprobe(segment.path);
        ASSERT_TRUE(probe);
        ASSERT_EQ(probe->of_type("video").size(), 1u);
        EXPECT_EQ(probe->of_type("video")[0].codec_name, "h264");
        EXPECT_NEAR(probe->of_type("video")[0].end(), double(segment.end_ms - segment.start_ms) / 1000, 0.05);
    }
    // A CompressOutcome is written with the keys path, size_bytes and compressed, in that order.
    EXPECT_EQ(json(commands::to_json(CompressOutcome{"/r/a.mov", 5, false})),
              R"({"path":"/r/a.mov","size_bytes":5,"compressed":false})");
}

}  // namespace
