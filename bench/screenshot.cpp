// Measures screenshots of the first display (1920x1080 in bench/screenshot.sh) in one of three
// ways and reports what one costs:
//
//   bench_screenshot oneoff COUNT   the screenshot command's path: list the displays, open a
//                                   grabber, grab, encode WebP at quality 90, each time anew
//   bench_screenshot kept COUNT     one grabber kept open, grab and encode each time
//   bench_screenshot grab COUNT     one grabber kept open, grab into a frame only (what a
//                                   capture stream does per frame)
//
// With "windows" after COUNT it first shows three pattern windows of its own, the middle one
// marked not shared (a mark counts only on the capturing process's windows), so that the
// screenshot is composed.
//
// Prints one JSON line: median and 90th-percentile wall ms per picture, this process's CPU ms
// per picture (user + system), and the size of the last WebP image (0 for grab).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/macos/screenshots.h"
#include "platform/capture/frame_grabber.h"
#include "platform/capture/shareable_content.h"
#include "support/pattern_windows.h"

namespace {

using platform::capture::AreaShot;
using platform::capture::FrameGrabber;

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One picture; answers the WebP size, or a failure text.
using Take = std::function<base::Result<size_t>()>;

base::Result<size_t> encoded_size(
    const capture::macos::CaptureResult<capture::macos::Bytes>& image) {
    if (!image) return base::fail(image.error().text());
    return image->size();
}

}  // namespace

int main(int argc, char** argv) {
    const bool arguments_fit = argc == 3 || (argc == 4 && std::string(argv[3]) == "windows");
    const std::string mode = arguments_fit ? argv[1] : "";
    const int count = arguments_fit ? std::atoi(argv[2]) : 0;
    if ((mode != "oneoff" && mode != "kept" && mode != "grab") || count <= 0) {
        std::fprintf(stderr, "usage: bench_screenshot oneoff|kept|grab COUNT [windows]\n");
        return 2;
    }
    std::optional<testing_x11::PatternWindows> windows;
    if (argc == 4) {
        auto shown = testing_x11::PatternWindows::show(
            {{.x = 100, .y = 100, .width = 640, .height = 480, .seed = 1, .title = "one"},
             {.x = 500, .y = 300, .width = 640, .height = 480, .seed = 2, .title = "two", .marked = true},
             {.x = 900, .y = 500, .width = 640, .height = 480, .seed = 3, .title = "three"}},
            {}, testing_x11::MadeBy::ThisProcess);
        if (!shown) {
            std::fprintf(stderr, "%s\n", shown.error().c_str());
            return 1;
        }
        windows.emplace(std::move(*shown));
    }
    auto displays = platform::capture::displays();
    if (!displays || displays->empty()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const auto& d = displays->front();
    const AreaShot shot{.area = {d.x, d.y, d.pixel_width, d.pixel_height},
                        .output = {d.pixel_width, d.pixel_height}};
    std::optional<FrameGrabber> grabber;
    if (auto opened = FrameGrabber::open()) grabber.emplace(std::move(*opened));
    else {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }

    Take take;
    if (mode == "oneoff") {
        take = [] {
            return encoded_size(capture::macos::capture_fullscreen_image(std::nullopt));
        };
    } else if (mode == "kept") {
        take = [&]() -> base::Result<size_t> {
            auto view = grabber->grab_view(shot);
            if (!view) return std::unexpected(view.error());
            return encoded_size(capture::macos::encode_webp_from_bgra_with_quality(
                {view->data, size_t(view->stride) * view->height}, view->width, view->height,
                view->stride, capture::macos::kScreenshotQuality));
        };
    } else {
        take = [&]() -> base::Result<size_t> {
            auto frame = grabber->grab(shot);
            if (!frame) return std::unexpected(frame.error().message);
            return 0;
        };
    }

    // One picture before measuring: the first of a process sets up the server's off-screen
    // window pixels, and the first of a grabber its shared memory.
    if (auto first = take(); !first) {
        std::fprintf(stderr, "%s\n", first.error().c_str());
        return 1;
    }
    std::vector<double> wall_ms;
    size_t bytes = 0;
    const double cpu_before = cpu_ms();
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto taken = take();
        const auto end = std::chrono::steady_clock::now();
        if (!taken) {
            std::fprintf(stderr, "%s\n", taken.error().c_str());
            return 1;
        }
        bytes = *taken;
        wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const double cpu_per_picture = (cpu_ms() - cpu_before) / count;
    std::sort(wall_ms.begin(), wall_ms.end());
    std::printf("{\"median_ms\": %.2f, \"p90_ms\": %.2f, \"cpu_ms\": %.2f, \"bytes\": %zu}\n",
                wall_ms[wall_ms.size() / 2], wall_ms[wall_ms.size() * 9 / 10], cpu_per_picture,
                bytes);
    return 0;
}
