// A recording process killed mid-recording leaves a movie that plays up to
// its last complete fragment, and that the recovery's remux can rewrite.
#include <gtest/gtest.h>

#include <csignal>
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
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (last_written(output) < 6.5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        output += child->take_stdout();
        ASSERT_FALSE(child->try_wait().value().has_value()) << child->take_stderr();
    }
    child->kill_and_reap();
    output += child->take_stdout();
    const double written = last_written(output);
    ASSERT_GE(written, 6.5) << "the helper did not get far enough: " << child->take_stderr();

    const auto durations = platform::media::probe_durations(movie);
    ASSERT_TRUE(durations.has_value()) << durations.error();
    ASSERT_TRUE(durations->video_seconds.has_value());
    // At most the fragment being written is lost (2 s), and what the encoder had not caught up
    // with: its queue and its threads' frames, up to a second on a busy machine.
    constexpr double kLostAtMost = 2.0 + 1.0;
    EXPECT_GE(*durations->video_seconds, written - kLostAtMost);
    EXPECT_LE(durations->movie_seconds, written + 0.1);
    std::printf("written %.3f s, readable video %.3f s, movie %.3f s\n", written, *durations->video_seconds,
                durations->movie_seconds);

    // ffprobe reads it too: every track, and packets up to the same point.
    auto probe = ffprobe(movie, true);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    EXPECT_EQ(probe->of_type("audio").size(), 2u);
    const auto video_packets = probe->packets_of(0);
    ASSERT_FALSE(video_packets.empty());
    EXPECT_GE(video_packets.back().pts, written - kLostAtMost - 1.0 / 30);

    // The recovery's remux reads everything readable and ends with one audio track.
    const auto recovered = dir / "mivor-1.recovered.mov";
    auto remuxed = video::fragmented_writer_macos::normalize_recording(movie, recovered);
    ASSERT_TRUE(remuxed.has_value()) << remuxed.error();
    auto after = ffprobe(recovered);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(after->of_type("video").size(), 1u);
    EXPECT_EQ(after->of_type("audio").size(), 1u);
    EXPECT_NEAR(after->of_type("video")[0].duration, *durations->video_seconds, 0.1);
}

}  // namespace
