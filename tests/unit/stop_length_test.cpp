// The length a stop reports: a recording whose movie could not be written to its end (a full
// disk) is as long as the movie it kept, not as the wall clock since its start.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;

TEST(StopLength, AMovieCutShortIsAsLongAsWhatWasKept) {
    testing_media::TempDir dir;
    const auto movie = dir / "mivor-1.mov";
    ASSERT_TRUE(testing_media::make_fixture(movie, {.seconds = 2, .width = 160, .height = 120}));
    const auto started = std::chrono::system_clock::now() - 14s;
    struct Case {
        const char* name;
        std::optional<std::string> write_failure;
        double low_ms, high_ms;
    };
    for (const Case& c : {Case{"cut short", "write movie: No space left on device (os error 28)", 1900, 2100},
                          Case{"whole", std::nullopt, 14000, 60000}}) {
        SCOPED_TRACE(c.name);
        auto info = video::macos::finish_recording(movie, dir / "recording-state.json", started, {}, true, c.write_failure);
        ASSERT_TRUE(info) << info.error();
        EXPECT_GE(double(info->duration_ms), c.low_ms);
        EXPECT_LE(double(info->duration_ms), c.high_ms);
    }
}

}  // namespace
