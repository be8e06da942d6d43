// A recording process killed mid-recording leaves a movie that plays up to
// its last complete fragment, and that the recovery's remux can rewrite.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "base/process.h"
#include "platform/media/movie_probe.h"
#include "support/movie_checks.h"
#include "support/temp_dir.h"
#include "video/fragmented_writer_macos/normalize.h"

namespace {

using namespace std::chrono_literals;
using namespace testing_media;

const std::string kHelper = std::string(MIVOR_BUILD_DIR) + "/synthetic-recording";

// The last "written SECONDS" line in the helper's output.
double last_written(const std::string& output) {
    const auto at = output.rfind("written ");
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + 8);
}

TEST(CrashRecovery, AMovieKilledMidRecordingIsReadableUpToItsLastFragment) {
    TempDir dir;
    const auto movie = dir / "mivor-1.mov";
    auto child = base::Child::spawn({.program = kHelper, .args = {movie.string(), "60"}},
                                    {.out = base::StdioMode::Pipe, .err = base::StdioMode::Pipe});
    ASSERT_TRUE(child.has_value()) << child.error();
    // Killed once the helper has handed over 6.5 s and the movie on disk reads 4 s: fragments are
    // closed while it records. How far the disk lags behind what was handed over depends on how
    // fast the encoder runs on a busy machine (16 frames queued, each as slow as it gets the
    // processor), so the verdict rests on what the movie read just before the kill: the file grows
    // only at its end while recording, and the kill must lose none of it.
    std::string output;
    std::optional<double> before;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        output += child->take_stdout();
        ASSERT_FALSE(child->try_wait().value().has_value()) << child->take_stderr();
        if (last_written(output) < 6.5) continue;
        if (auto live = platform::media::probe_durations(movie); live && live->video_seconds >= 4.0) {
            before = live->video_seconds;
            break;
        }
    }
    child->kill_and_reap();
    output += child->take_stdout();
    const double written = last_written(output);
    ASSERT_TRUE(before.has_value()) << "the movie never read 4 s while recording; handed over " << written
                                    << " s: " << child->take_stderr();

    const auto durations = platform::media::probe_durations(movie);
    ASSERT_TRUE(durations.has_value()) << durations.error();
    ASSERT_TRUE(durations->video_seconds.has_value());
    EXPECT_GE(*durations->video_seconds, *before);
    EXPECT_LE(durations->movie_seconds, written + 0.1);
    std::printf("written %.3f s, readable before the kill %.3f s, readable video %.3f s, movie %.3f s\n", written,
                *before, *durations->video_seconds, durations->movie_seconds);

    // ffprobe reads it too: every track, and packets up to the same point.
    auto probe = ffprobe(movie, true);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    EXPECT_EQ(probe->of_type("audio").size(), 2u);
    const auto video_packets = probe->packets_of(0);
    ASSERT_FALSE(video_packets.empty());
    // Its video track reads as far too (by the track's end: the last packet lasts until the next
    // frame, which a dropped frame puts more than a frame interval later).
    EXPECT_GE(probe->of_type("video")[0].end(), *before - 0.001);

    // The recovery's remux reads everything readable and ends with one audio track.
    const auto recovered = dir / "mivor-1.recovered.mov";
    auto remuxed = video::fragmented_writer_macos::normalize_recording(movie, recovered);
    ASSERT_TRUE(remuxed.has_value()) << remuxed.error();
    auto after = ffprobe(recovered);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(after->of_type("video").size(), 1u);
    EXPECT_EQ(after->of_type("audio").size(), 1u);
    // Every readable frame is kept, the last one included; how long the last one lasts the remux
    // reads from the cut movie, which gives it less than the wait until the next frame when
    // frames were dropped just before the cut.
    EXPECT_GT(after->of_type("video")[0].duration, video_packets.back().pts);
    EXPECT_LE(after->of_type("video")[0].duration, *durations->video_seconds + 0.1);
}

}  // namespace
