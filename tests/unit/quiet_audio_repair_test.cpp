// Quiet-audio repair: the band and gain rules, the peak of exact float
// fixtures, and the command on real movies with telemetry and events.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/json/write.h"
#include "commands/recording_emitter.h"
#include "commands/recording_post_processing.h"
#include "support/media_fixtures.h"
#include "support/movie_checks.h"
#include "support/temp_dir.h"
#include "support/writing_export.h"
#include "telemetry/recording_client.h"
#include "video/media_backends.h"
#include "video/quiet_audio_repair.h"

namespace {

using namespace testing_media;
using platform::media::PcmReader;
using platform::media::ReaderStatus;
using video::audio_repair_macos::measure_peak;

TEST(QuietBand, PeaksBetweenMinus60AndMinus20DecibelsAreBoosted) {
    struct Case {
        float peak;
        bool repaired;
        float gain;
        const char* gain_db;
    };
    const Case cases[] = {
        {0.0005f, false, 0, ""},   {0.001f, false, 0, ""},     {0.0011f, true, 20, "26.0"},
        {0.02f, true, 20, "26.0"}, {0.05f, true, 10, "20.0"},  {0.0999f, true, 0.5f / 0.0999f, "14.0"},
        {0.1f, false, 0, ""},      {NAN, false, 0, ""},        {INFINITY, false, 0, ""},
    };
    for (const auto& c : cases) {
        // The peak goes into the trace so a failing row can be told apart; NaN and infinity show
        // as nan and inf.
        SCOPED_TRACE(c.peak);
        // By the table, the band is open at both ends. 0.001 (-60 dBFS) and 0.1 (-20 dBFS) are
        // left alone, 0.0011 and 0.0999 are boosted. NaN and infinity never count as quiet.
        ASSERT_EQ(video::in_quiet_band(c.peak), c.repaired);
        if (!c.repaired) continue;
        // The expected gains follow 0.5 / peak, capped at 20. So 0.05 gives 10, 0.0999 gives about
        // 5.005, and both 0.02 (25) and 0.0011 (about 454) are held at 20.
        EXPECT_FLOAT_EQ(video::makeup_gain_for(c.peak), c.gain);
        char text[16];
        // The gain is rounded to one decimal as it would be printed. 20 × log10(20) ≈ 26.02
        // becomes "26.0", and 20 × log10(5.005) ≈ 13.99 becomes "14.0".
        std::snprintf(text, sizeof text, "%.1f", double(video::decibels(video::makeup_gain_for(c.peak))));
        EXPECT_STREQ(text, c.gain_db);
    }
    // 20 × log10(0.05) ≈ -26.02, which is the level the repair command reports as peak_dbfs=-26.0.
    EXPECT_NEAR(video::decibels(0.05f), -26.02f, 0.01f);
    // A zero peak gives a finite -120 rather than negative infinity.
    EXPECT_FLOAT_EQ(video::decibels(0.0f), -120.0f);
}

TEST(MeasurePeak, FindsTheExactPeakOverEveryAudioTrack) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> tracks;
        int width;
        std::optional<float> peak;
    };
    // The "loud second track" row shows that the loudest track sets the peak, not the first. A
    // movie without audio is still a success, but with an empty optional, unlike silence, which
    // gives 0.
    const Case cases[] = {
        {"one quiet track", {square(100, 0.05)}, 320, 0.05f},
        {"loud second track counts", {square(100, 0.01), square(100, 0.3)}, 0, 0.3f},
        {"silence", {"0"}, 0, 0.0f},
        {"no audio", {}, 320, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = dir / (std::string(c.name) + ".mov");
        // The float PCM codec keeps each fixture's level as written, which is what lets the peak
        // be compared exactly below.
        ASSERT_TRUE(make_fixture(movie, {.seconds = 0.5, .width = c.width, .audio = c.tracks, .audio_codec = "pcm_f32le"}));
        auto peak = measure_peak(movie);
        ASSERT_TRUE(peak) << peak.error();
        // This is exact equality, so a peak that went through any rounding conversion would fail
        // here.
        EXPECT_EQ(*peak, c.peak);
    }
}

// A reader whose decoding stops early, as a damaged file's does.
struct StopsEarly final : PcmReader {
    // The text that error_description returns. When it is empty, the error falls back to naming
    // the reader's status, as the second check of FailuresNameTheStepThatFailed expects.
    std::optional<std::string> why;
    bool served = false;
    size_t audio_tracks() const override { return 1; }
    base::Status start() override { return {}; }
    std::optional<platform::media::PcmSamples> next() override {
        // Only one buffer of two samples is ever handed out; every later call reports the end of
        // data.
        if (served) return std::nullopt;
        served = true;
        return platform::media::PcmSamples{0, 48000, 1, {0.01f, -0.02f}};
    }
    // Once its buffer is served, the reader reports Failed instead of a completed state, so
    // measuring treats the read as cut short.
    ReaderStatus status() const override { return served ? ReaderStatus::Failed : ReaderStatus::Reading; }
    std::optional<std::string> error_description() const override { return why; }
};

// Each call of the returned factory builds a new reader and ignores the path. This lets tests pass
// any name, even one that does not exist.
video::audio_repair_macos::PcmReaderFactory stopping_early(std::optional<std::string> why) {
    return [why](const std::filesystem::path&) -> base::Result<std::unique_ptr<PcmReader>> {
        auto reader = std::make_unique<StopsEarly>();
        reader->why = why;
        return std::unique_ptr<PcmReader>(std::move(reader));
    };
}

TEST(MeasurePeak, FailuresNameTheStepThatFailed) {
    TempDir dir;
    std::ofstream(dir / "garbage.mov") << "not a movie";
    auto garbage = measure_peak(dir / "garbage.mov");
    ASSERT_FALSE(garbage);
    // A file that is not a movie fails at the first step, opening the reader. The decoder's own
    // message follows the step's name.
    EXPECT_EQ(garbage.error(), "create asset reader: Invalid data found when processing input");
    EXPECT_EQ(measure_peak("x.mov", stopping_early(std::nullopt)).error(),
              "PCM read did not complete: status AVAssetReaderStatus(3)");
    // When the reader gives a description, it replaces the status number in the message.
    EXPECT_EQ(measure_peak("x.mov", stopping_early("Cannot Decode")).error(), "PCM read did not complete: Cannot Decode");
    // A lone 0xff byte is not valid UTF-8, so the path is rejected with its own message.
    EXPECT_EQ(measure_peak(std::string("\xff.mov")).error(), "audio path is not valid UTF-8");
}

class RepairCommand : public ::testing::Test {
protected:
    // Binding the recording client for each test captures breadcrumbs and messages in client_.
    // TearDown puts the previous client back so other tests are not affected.
    void SetUp() override { previous_ = telemetry::bind_client(client_); }
    void TearDown() override { telemetry::bind_client(previous_); }

    base::Result<commands::AudioRepairOutcome> repair(const std::filesystem::path& movie,
                                                      commands::PostProcessingEnv env = {}) {
        // By default the temporary folder counts as the recordings folder, so movies made there
        // are treated as the app's own recordings.
        if (!env.recordings_dir) env.recordings_dir = dir_.path();
        return commands::repair_recording_audio_if_quiet(events_, movie.string(), env);
    }

    TempDir dir_;
    commands::RecordingEmitter events_;
    std::shared_ptr<telemetry::RecordingClient> client_ = std::make_shared<telemetry::RecordingClient>();
    std::shared_ptr<telemetry::Client> previous_;
};

TEST_F(RepairCommand, AQuietRecordingIsReplacedByABoostedCopy) {
    // 0.05 peak: -26.0 dBFS, gain 10 (20.0 dB), so the boosted tone should sit near 0.5.
    const auto movie = dir_ / "mivor-5.mov";
    ASSERT_TRUE(make_fixture(movie, {.seconds = 1, .audio = {sine(1000, 0.05)}, .audio_codec = "pcm_f32le"}));
    const auto input_size = std::filesystem::file_size(movie);
    auto outcome = repair(movie);
    ASSERT_TRUE(outcome);
    const auto repaired = dir_ / "mivor-5.repaired.mp4";
    EXPECT_EQ(outcome->path, repaired.string());
    EXPECT_TRUE(outcome->repaired);
    EXPECT_EQ(outcome->size_bytes, std::filesystem::file_size(repaired));
    // The movie lies in the recordings folder, so the repaired copy replaces it and the original
    // is removed.
    EXPECT_FALSE(std::filesystem::exists(movie)) << "the input is deleted";
    EXPECT_EQ(client_->breadcrumbs(),
              (std::vector<telemetry::RecordingClient::Entry>{
                  {"recording_audio_repaired", telemetry::Level::Info,
                   "boosted near-silent recording audio (peak_dbfs=-26.0, gain_db=20.0)"}}));
    const std::string json = base::json::to_compact(commands::to_json(*outcome));
    // peak_dbfs is the level measured before the boost.
    EXPECT_NE(json.find(R"("repaired":true,"peak_dbfs":-26.0)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("finding":"boosted")"), std::string::npos) << json;
    auto samples = decode_audio(repaired);
    ASSERT_TRUE(samples);
    // 0.05 × 10 = 0.5, within the encoder's tolerance.
    EXPECT_NEAR(tone_level(*samples, 1000), 0.5, 0.02);
    auto probe = ffprobe(repaired);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->of_type("video").size(), 1u) << "a re-encoded MPEG-4 movie";
    const auto progress = events_.payloads("mivor:processing-progress");
    ASSERT_FALSE(progress.empty());
    // The last progress event says the repair is done, together with the size of the input before
    // it was replaced.
    EXPECT_EQ(base::json::to_compact(progress.back()),
              R"({"phase":"repairing_audio","progress":1.0,"input_size":)" + std::to_string(input_size) + "}");
}

TEST_F(RepairCommand, ARecordingOutsideTheRecordingsFolderIsKept) {
    const auto movie = dir_ / "imported.mov";
    ASSERT_TRUE(make_fixture(movie, {.seconds = 0.5, .width = 0, .audio = {square(100, 0.02)}, .audio_codec = "pcm_f32le"}));
    std::filesystem::create_directory(dir_ / "recordings");
    // The recordings folder is a subfolder, so the movie in the temporary folder is outside it.
    auto outcome = repair(movie, {.recordings_dir = dir_ / "recordings"});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->repaired);
    // A peak of 0.02 would want 0.5 / 0.02 = 25, so the gain is held at 20 (about 26 dB).
    EXPECT_EQ(outcome->gain_db, video::decibels(20));
    // Even when boosted, a movie outside the recordings folder is not deleted.
    EXPECT_TRUE(std::filesystem::exists(movie));
}

TEST_F(RepairCommand, NothingToRepairAnswersTheInput) {
    struct Case {
        const char* name;
        std::vector<std::string> audio;
        const char* finding;
    };
    const Case cases[] = {{"no audio", {}, "no_audio"}, {"loud", {sine(1000, 0.5)}, "loud_enough"}, {"silent", {"0"}, "silent"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = dir_ / (std::string(c.name) + ".mov");
        ASSERT_TRUE(make_fixture(movie, {.seconds = 0.5, .audio = c.audio, .audio_codec = "pcm_f32le"}));
        auto outcome = repair(movie);
        ASSERT_TRUE(outcome);
        // When nothing is repaired, the outcome describes the untouched input, with null levels
        // and a finding that says why.
        EXPECT_EQ(base::json::to_compact(commands::to_json(*outcome)),
                  R"({"path":")" + movie.string() + R"(","size_bytes":)" +
                      std::to_string(std::filesystem::file_size(movie)) +
                      R"(,"repaired":false,"peak_dbfs":null,"gain_db":null,"finding":")" + c.finding + R"("})");
    }
    // None of these cases reaches an export, so no progress event is sent and no telemetry message
    // is logged.
    EXPECT_TRUE(events_.events().empty()) << "no export ran, so no progress";
    EXPECT_TRUE(client_->messages().empty());
}

TEST_F(RepairCommand, AFailureIsReportedAndTheInputAnswered) {
    const auto movie = dir_ / "mivor-6.mov";
    std::ofstream(movie) << "recording";
    auto outcome = repair(movie, {.open_reader = stopping_early("Cannot Decode")});
    // A failed measurement is still a successful result. The input is answered and a warning is
    // logged, so the upload can go on with the original.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->repaired);
    EXPECT_EQ(outcome->path, movie.string());
    EXPECT_EQ(outcome->finding, "not_checked");
    EXPECT_EQ(client_->messages(),
              (std::vector<telemetry::RecordingClient::Entry>{
                  {"recording_audio_repair_failed", telemetry::Level::Warning,
                   "quiet-audio repair failed; uploading original: PCM read did not complete: Cannot Decode"}}));
    // A file that cannot even be stat'ed is the one failure returned as an error.
    EXPECT_EQ(repair(dir_ / "missing.mov").error(), "stat: No such file or directory (os error 2)");
}

TEST_F(RepairCommand, AnEmptyOrUnreadableCopyNeverReplacesTheInput) {
    for (const std::string& bytes : {std::string(), std::string("not a movie")}) {
        SCOPED_TRACE(bytes.size());
        const auto movie = dir_ / "mivor-8.mov";
        ASSERT_TRUE(make_fixture(movie, {.seconds = 0.5, .audio = {sine(1000, 0.05)}, .audio_codec = "pcm_f32le"}));
        // The export reports success but writes empty or non-movie bytes, so the copy is rejected
        // before it can replace the input.
        auto outcome = repair(movie, {.exports = completing_with(bytes)});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->repaired);
        EXPECT_EQ(outcome->path, movie.string());
        EXPECT_TRUE(std::filesystem::exists(movie));
        // The rejected copy is removed as well.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "mivor-8.repaired.mp4"));
    }
    // One warning for each of the two loop rounds.
    ASSERT_EQ(client_->messages().size(), 2u);
    EXPECT_EQ(client_->messages()[0].message,
              "quiet-audio repair failed; uploading original: the repaired file is empty or unreadable");
}

TEST(RepairExtractedAudio, BoostsTheFileInPlace) {
    TempDir dir;
    const auto source = dir / "quiet.mov";
    ASSERT_TRUE(make_fixture(source, {.seconds = 1, .width = 0, .audio = {sine(1000, 0.02)}, .audio_codec = "pcm_f32le"}));
    auto audio = video::extract_audio(source);
    ASSERT_TRUE(audio);
    // The result holds an optional gain: present when the file was boosted, empty when it was
    // outside the quiet band.
    auto gain_db = video::repair_quiet_extracted_audio(*audio);
    ASSERT_TRUE(gain_db) << gain_db.error();
    ASSERT_TRUE(*gain_db);
    EXPECT_FLOAT_EQ(**gain_db, video::decibels(20));
    // The temporary boosted file has been moved over the extracted audio, not left beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "quiet.audio.boosted.m4a"));
    auto samples = decode_audio(*audio);
    ASSERT_TRUE(samples);
    // 0.02 × 20 = 0.4.
    EXPECT_NEAR(tone_level(*samples, 1000), 0.4, 0.02);
    auto again = video::repair_quiet_extracted_audio(*audio);
    ASSERT_TRUE(again);
    // The file now peaks near 0.4, at or above 0.1, so a second call leaves it alone.
    EXPECT_FALSE(*again) << "now outside the quiet band";
}

TEST(RepairExtractedAudio, AnUnusableBoostKeepsTheFormerContent) {
    TempDir dir;
    const auto audio = dir / "quiet.audio.m4a";
    ASSERT_TRUE(make_fixture(audio, {.seconds = 0.5, .width = 0, .audio = {sine(1000, 0.02)}}));
    const auto before = std::filesystem::file_size(audio);
    // The export "completes" without writing its file, so there is nothing to move.
    video::RepairEnv env{.exports = completing_with(std::nullopt)};
    auto done = video::repair_quiet_extracted_audio(audio, env);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "boosted audio is empty or unreadable");
    // The extracted audio keeps its former content.
    EXPECT_EQ(std::filesystem::file_size(audio), before);

    // A boosted file that holds nothing is never swapped in either.
    done = video::repair_quiet_extracted_audio(audio, {.exports = completing_with("")});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "boosted audio is empty or unreadable");
    EXPECT_EQ(std::filesystem::file_size(audio), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "quiet.audio.boosted.m4a"));
}

// The folder the sound lies in is swapped for a link to another folder while the boost runs:
// what the repair then looks at, removes and renames stays in the folder it started in.
TEST(RepairExtractedAudio, AFolderSwappedForALinkDuringTheBoostLeadsNothingOutside) {
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable ? "a boost that works" : "a boost that writes nothing");
        TempDir dir;
        const auto folder = dir / "recordings";
        const auto outside = dir / "outside";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(outside);
        const auto audio = folder / "quiet.audio.m4a";
        ASSERT_TRUE(make_fixture(audio, {.seconds = 0.5, .width = 0, .audio = {sine(1000, 0.02)}}));
        const auto before = std::filesystem::file_size(audio);
        for (const char* name : {"quiet.audio.m4a", "quiet.audio.boosted.m4a"})
            std::ofstream(outside / name) << "a user's file";

        // Either the real export backend or a session that completes without writing. This lets
        // both the successful path and the failing path be checked after the swap.
        video::ExportSessionFactory bound = video::media_backends().make_export_session;
        if (!usable) bound = completing_with(std::nullopt).make_session;
        video::RepairEnv env;
        // The swap happens when the export session is made, after the repair has already opened
        // the folder. A link to "outside" then stands where "recordings" was.
        env.exports.make_session = [&](const platform::media::ExportRequest& request) {
            std::filesystem::rename(folder, dir / "moved");
            std::filesystem::create_directory_symlink(outside, folder);
            return bound(request);
        };
        auto done = video::repair_quiet_extracted_audio(audio, env);
        EXPECT_EQ(bool(done), usable) << (done ? "" : done.error());

        for (const char* name : {"quiet.audio.m4a", "quiet.audio.boosted.m4a"}) {
            std::ifstream kept(outside / name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a user's file") << name;
        }
        // Nothing was added to the outside folder and nothing was removed from it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 2);
        const auto moved = dir / "moved" / "quiet.audio.m4a";
        // The real folder, now named "moved", holds the boosted audio only when the boost worked.
        EXPECT_EQ(std::filesystem::file_size(moved) != before, usable);
        // No boosted leftover stays beside the audio in the real folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "moved"), {}), 1);
    }
}

}  // namespace
