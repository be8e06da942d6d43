// Verification of finished movies: the thresholds, the telemetry, the user's sentence and its
// clock readings, and the measure of real movies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/process.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "video/verify_macos/verify.h"

namespace {

using namespace video::verify_macos;
using testing_recorder::BoundTelemetry;
using Entry = telemetry::RecordingClient::Entry;
// A quiet NaN stands for a duration that could not be read.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Verification, Thresholds) {
    struct Case {
        double movie;
        std::optional<double> video;
        Integrity expected;
    };
    // A movie of 5 s or less, or one that is NaN or infinite, is not judged. Above 5 s, a missing
    // or NaN video duration means MissingVideo. Video more than 3 s shorter than the movie is
    // TruncatedVideo, holding the movie length, the video length and the gap.
    const Case cases[] = {
        {5.0, std::nullopt, {Intact{}}},        // 5 s and less are not judged
        {5.1, std::nullopt, {MissingVideo{}}},  //
        {60.0, 57.0, {Intact{}}},               // exactly 3 s short is tolerated
        {60.0, 56.9, {TruncatedVideo{60.0, 56.9, 60.0 - 56.9}}},
        {60.0, 70.0, {Intact{}}},               // a video track longer than the movie
        {kNaN, std::nullopt, {Intact{}}},       // an unreadable duration is not judged
        {std::numeric_limits<double>::infinity(), std::nullopt, {Intact{}}},
        {60.0, kNaN, {MissingVideo{}}},
    };
    for (const auto& c : cases) {
        // judge reports defects through telemetry, so each case binds its own BoundTelemetry.
        BoundTelemetry telemetry;
        EXPECT_EQ(judge("primary recording", c.movie, c.video), c.expected) << c.movie;
    }
}

TEST(Verification, DefectsAreReportedOnceWithOneDecimal) {
    BoundTelemetry telemetry;
    // This 3.1 s gap exceeds the 3 s tolerance.
    judge("primary recording", 60.0, 56.9);
    judge("rolling segment 3", 12.0, std::nullopt);
    // At 4.0 s the movie is not judged, so this call adds no entry.
    judge("primary recording", 4.0, std::nullopt);
    // Each defect yields exactly one Error entry, with seconds shown to one decimal and the label
    // given to judge leading the message.
    const std::vector<Entry> expected{
        {"recording_video_truncated", telemetry::Level::Error,
         "primary recording: video track ends at 56.9s of a 60.0s recording, 3.1s missing. Seeking past 56.9s will "
         "show a frozen frame while audio keeps playing."},
        {"recording_missing_video_track", telemetry::Level::Error,
         "rolling segment 3: recording has no video track at all (12.0s of audio)"},
    };
    EXPECT_EQ(telemetry.client().messages(), expected);
}

TEST(Verification, SentenceForTheUser) {
    EXPECT_EQ(Integrity::describe({Intact{}}), std::nullopt);
    EXPECT_EQ(Integrity::describe({MissingVideo{}}), "This recording captured no video at all, only audio.");
    // The durations appear as clock readings: 95 s becomes 1:35 and 40 s becomes 0:40.
    EXPECT_EQ(Integrity::describe({TruncatedVideo{95, 40, 55}}),
              "Video capture stopped at 0:40 of this 1:35 recording. Audio is complete, but the picture will freeze "
              "past that point.");
}

TEST(Verification, ClockReadings) {
    // Seconds are rounded to the nearest whole second before formatting. For example, 59.5 becomes
    // 60, shown as 1:00, and 3599.5 becomes 3600, which switches to h:mm:ss as 1:00:00. Negative,
    // NaN and infinite values read "an unknown point", while -0.0 reads 0:00.
    const std::pair<double, const char*> cases[] = {
        {65.4, "1:05"},    {59.5, "1:00"},         {3599.4, "59:59"},           {3599.5, "1:00:00"},
        {3725, "1:02:05"}, {-0.0, "0:00"},         {0.4, "0:00"},               {36000, "10:00:00"},
        {-1, "an unknown point"}, {kNaN, "an unknown point"}, {std::numeric_limits<double>::infinity(), "an unknown point"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(clock(seconds), text) << seconds;
}

// A movie made by ffmpeg: `video` seconds of picture (none when 0) and `audio` seconds of tone.
std::filesystem::path make_movie(const testing_media::TempDir& dir, const char* name, double video, double audio) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
    // With video at 0 only the sine input is given, so the movie has no video track at all.
    if (video > 0)
        for (const auto* a : {"-f", "lavfi", "-i"}) args.emplace_back(a);
    if (video > 0) args.push_back("testsrc=size=64x48:rate=10:duration=" + std::to_string(video));
    for (const auto* a : {"-f", "lavfi", "-i"}) args.emplace_back(a);
    args.push_back("sine=duration=" + std::to_string(audio));
    if (video > 0)
        for (const auto* a : {"-c:v", "libx264"}) args.emplace_back(a);
    for (const auto* a : {"-c:a", "aac"}) args.emplace_back(a);
    args.push_back((dir / name).string());
    // ffmpeg runs with a 60 s timeout. A failure is recorded as a test failure, but the path is
    // still returned.
    auto made = base::run({.program = "ffmpeg", .args = args, .timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(made && made->success()) << (made ? made->stderr_bytes : made.error());
    return dir / name;
}

TEST(Verification, RealMovies) {
    testing_media::TempDir dir;
    BoundTelemetry telemetry;
    EXPECT_EQ(verify_recording(make_movie(dir, "whole.mov", 6, 6), "primary recording"), Integrity{Intact{}});
    EXPECT_EQ(verify_recording(make_movie(dir, "sound.mov", 0, 6), "primary recording"), Integrity{MissingVideo{}});
    // The 2 s picture in an 8 s movie is 6 s short, well past the 3 s tolerance.
    const Integrity cut = verify_recording(make_movie(dir, "cut.mov", 2, 8), "primary recording");
    ASSERT_TRUE(std::holds_alternative<TruncatedVideo>(cut.value));
    EXPECT_NEAR(std::get<TruncatedVideo>(cut.value).video_seconds, 2.0, 0.2);
    EXPECT_NEAR(std::get<TruncatedVideo>(cut.value).duration_seconds, 8.0, 0.2);
    // A file that does not exist is judged Intact.
    EXPECT_EQ(verify_recording(dir / "absent.mov", "primary recording"), Integrity{Intact{}});
    // Across these calls only the sound-only and cut movies report, once each.
    EXPECT_EQ(telemetry.with_code("recording_missing_video_track").size(), 1u);
    EXPECT_EQ(telemetry.with_code("recording_video_truncated").size(), 1u);
}

TEST(Verification, PathThatIsNotUtf8) {
    BoundTelemetry telemetry;
    // A path that is not valid UTF-8 is still answered Intact, with a single Warning entry
    // carrying the reason.
    EXPECT_EQ(verify_recording("/tmp/\xff.mov", "primary recording"), Integrity{Intact{}});
    const std::vector<Entry> expected{
        {"recording_integrity_unreadable", telemetry::Level::Warning,
         "primary recording: could not read recording spans: recording path is not valid UTF-8"}};
    EXPECT_EQ(telemetry.client().messages(), expected);
}

}  // namespace
