// A still picture keeps its quality over a recording: a busy wallpaper (a random 97 x 89 bitmap
// tiled over the root by `xsetroot -bitmap`, which H.264 codes at many bits a pixel) recorded for
// several seconds with nothing moving. The bitrate ceiling must not starve the key frames that a
// still screen sends again: the movie's last pictures are as close to the screen as its first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "support/desktop_pixels.h"
#include "support/headless_audio.h"
#include "support/movie_appears.h"
#include "support/movie_checks.h"
#include "support/solid_window.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/persisted_state.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A random bitmap, black bits on white, as a user's `xsetroot -bitmap FILE` tiles it.
struct NoiseBitmap {
    static constexpr int kWidth = 97, kHeight = 89;
    std::vector<bool> bits;

    static NoiseBitmap random(uint32_t seed) {
        std::mt19937 engine(seed);
        NoiseBitmap noise;
        for (int i = 0; i < kWidth * kHeight; ++i) noise.bits.push_back(engine() & 1);
        return noise;
    }
    // The screen's colour (0xRRGGBB) at (x, y) with the bitmap tiled from the origin.
    uint32_t at(int x, int y) const { return bits[size_t(y % kHeight) * kWidth + size_t(x % kWidth)] ? 0 : 0xFFFFFF; }

    // The bitmap as an XBM file: rows padded to bytes, the first pixel in the lowest bit.
    void write_xbm(const fs::path& path) const {
        std::ofstream out(path);
        out << "#define noise_width " << kWidth << "\n#define noise_height " << kHeight
            << "\nstatic unsigned char noise_bits[] = {\n";
        const int row_bytes = (kWidth + 7) / 8;
        for (int y = 0; y < kHeight; ++y)
            for (int b = 0; b < row_bytes; ++b) {
                unsigned byte = 0;
                for (int i = 0; i < 8 && b * 8 + i < kWidth; ++i)
                    byte |= unsigned(bits[size_t(y) * kWidth + size_t(b * 8 + i)]) << i;
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x,", byte);
                out << hex;
            }
        out << "};\n";
    }
};

// A rectangle of the recorded region, in its own coordinates.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The mean absolute difference of R, G and B between a decoded picture of the region at
// (`left`, `top`) and the screen's truth, outside `changed`.
double distance_from(const testing_media::RgbFrame& frame, const NoiseBitmap& truth, int left, int top,
                     const Area& changed) {
    double sum = 0;
    size_t count = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            if (changed.holds(int(x), int(y))) continue;
            const uint32_t got = frame.at(x, y), want = truth.at(left + int(x), top + int(y));
            for (int shift : {0, 8, 16}) sum += std::abs(int(got >> shift & 255) - int(want >> shift & 255));
            count += 3;
        }
    return sum / double(count);
}

// What happens on the busy screen while it is recorded, and how much further from the screen than
// the first picture any later one may be, outside what changed.
struct Scene {
    const char* name;
    bool small_change;  // a small window shows over the wallpaper after a few still seconds, and stays
    double decay;
};

class StillBusyPicture : public ::testing::TestWithParam<bool> {};  // true: the capture stream

TEST_P(StillBusyPicture, KeepsItsQualityToTheEndOfTheRecording) {
    testing_recorder::require_headless_session();
    constexpr int kLeft = 40, kTop = 30, kWidth = 1280, kHeight = 720;
    testing_media::TempDir dir;
    const auto noise = NoiseBitmap::random(9789);
    noise.write_xbm(dir / "noise.xbm");
    auto set = base::run({.program = "xsetroot",
                          .args = {"-bitmap", (dir / "noise.xbm").string(), "-fg", "black", "-bg", "white"},
                          .timeout = 10s});
    ASSERT_TRUE(set && set->success()) << "xsetroot could not tile the root";
    // The server paints the root before the recorder's first picture.
    const auto painted = [&] {
        for (const auto& [x, y] : {std::pair{kLeft, kTop}, {kLeft + 500, kTop + 300}, {kLeft + kWidth - 1, kTop + kHeight - 1}})
            if (testing_x11::screen_rgb(x, y) != noise.at(x, y)) return false;
        return true;
    };
    for (int i = 0; i < 500 && !painted(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(painted()) << "the root does not show the bitmap";

    // Nothing moving, every picture is the same: the key frames sent again are the first ones.
    // After a change, x264 makes new key frames of the busy picture about every second, which alone
    // come near the bitrate ceiling: they may be a step or two coarser, never starved.
    const Scene scenes[] = {{"nothing moves", false, 0.1}, {"a small change after a still stretch", true, 0.5}};
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        // The window, and a macroblock's margin around it where the encoder may code its edge.
        const Area window{600, 300, 48, 48};
        const Area changed = scene.small_change ? Area{window.x - 16, window.y - 16, window.width + 32, window.height + 32}
                                                : Area{};
        const fs::path data = dir / (scene.small_change ? "changed" : "still");
        const auto starting = std::chrono::steady_clock::now();
        const video::RecordingAudioOptions options{.computer = GetParam()};  // computer audio: the capture stream
        ASSERT_TRUE(video::macos::start_with_stream_failure_handler(
            data, video::VideoScope{video::VideoScope::Region{kLeft, kTop, kWidth, kHeight}}, options));
        ASSERT_TRUE(testing_recorder::wait_for_running_movie(data, starting)) << "no movie";
        // Still for several seconds: its key frames are sent again, over and over.
        std::this_thread::sleep_for(5s);
        std::optional<testing_x11::SolidWindow> shown;
        if (scene.small_change) {
            auto made = testing_x11::SolidWindow::show(kLeft + window.x, kTop + window.y, uint32_t(window.width),
                                                       uint32_t(window.height), 0x3060C0);
            ASSERT_TRUE(made) << made.error();
            shown.emplace(std::move(*made));
        }
        std::this_thread::sleep_for(4s);  // long enough for the next key frames of what shows
        auto info = video::macos::stop();
        ASSERT_TRUE(info) << info.error();
        shown.reset();

        auto probe = testing_media::ffprobe(info->path, true);
        ASSERT_TRUE(probe) << probe.error();
        const auto packets = probe->packets_of(0);
        auto frames = testing_media::decode_frames(info->path, 0, 0, kWidth, kHeight);
        ASSERT_TRUE(frames) << frames.error();
        ASSERT_EQ(frames->size(), packets.size());
        ASSERT_GE(frames->size(), 2u);
        ASSERT_GT(packets.back().pts - packets.front().pts, 7.0) << "the movie holds the recording";
        std::string figures;
        std::vector<double> distances;
        for (size_t i = 0; i < frames->size(); ++i) {
            distances.push_back(distance_from((*frames)[i], noise, kLeft, kTop, changed));
            char line[80];
            std::snprintf(line, sizeof line, " %.2f s%s %.2f;", packets[i].pts, packets[i].key ? " (key)" : "",
                          distances.back());
            figures += line;
        }
        std::printf("%s: distance from the screen by picture:%s\n", scene.name, figures.c_str());
        // The first picture is close to the screen, and none after it is much further: what the
        // movie shows of a picture that does not change does not decay.
        EXPECT_LT(distances.front(), 2.5) << figures;
        const double furthest = *std::max_element(distances.begin(), distances.end());
        EXPECT_LT(furthest, distances.front() + scene.decay) << figures;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StillBusyPicture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CaptureStream" : "RecorderTool"; });

}  // namespace
