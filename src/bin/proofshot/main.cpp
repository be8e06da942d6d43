// proofshot: checks on this machine that capture and recording work end to end. Lists displays
// and windows, takes three screenshots, makes four short screen recordings, records the
// microphone alone and grabs one camera frame, writes manifest.json into the artifacts folder
// and answers with its exit status (0 all passed, 1 a check failed, 2 a bad command line).
//
//   proofshot [--artifacts-dir PATH]
//
// MIVOR_PROOFSHOT_CAMERA=testsrc grabs the camera frame from ffmpeg's test pattern instead of a
// V4L2 camera.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "capture/screenshots.h"
#include "capture/targets.h"
#include "platform_bindings/bindings.h"
#include "proofshot/run.h"
#include "video/recorder.h"

namespace {

template <class T>
base::Result<T> with_text(capture::CaptureResult<T> result) {
    if (!result) return base::fail(result.error().text());
    return std::move(*result);
}

// The recording engine linked into this program, reached through its portable entry points.
class LinkedEngine final : public proofshot::Engine {
public:
    base::Result<std::vector<proofshot::MonitorInfo>> list_monitors() override {
        return with_text(capture::list_monitors());
    }
    base::Result<std::vector<proofshot::WindowInfo>> list_windows() override {
        return with_text(capture::list_windows());
    }
    base::Result<std::vector<uint8_t>> capture_fullscreen_image(std::optional<uint32_t> display_id) override {
        return with_text(capture::capture_fullscreen_image(display_id));
    }
    base::Result<std::vector<uint8_t>> capture_region_image(int32_t x, int32_t y, uint32_t w, uint32_t h) override {
        return with_text(capture::capture_region_image(x, y, w, h));
    }
    base::Result<std::vector<uint8_t>> capture_window_image(uint32_t window_id) override {
        return with_text(capture::capture_window_image(window_id));
    }
    base::Status start(const std::filesystem::path& data_dir, const video::VideoScope& scope,
                       const video::RecordingAudioOptions& audio) override {
        return video::start(data_dir, scope, audio);
    }
    base::Result<proofshot::VideoStopInfo> stop() override { return video::stop(); }
};

}  // namespace

int main(int argc, char** argv) {
    // The composition root: the recording engine on this machine's capture and media stack.
    platform_bindings::bind_recording_engine();
    const std::vector<std::string> args(argv + 1, argv + argc);
    LinkedEngine engine;
    proofshot::RunEnvironment env{.engine = engine,
                                  .sleeper = base::real_sleeper(),
                                  .inputs = validation::platform_media_inputs_from_env(),
                                  .out = std::cout,
                                  .err = std::cerr};
    return proofshot::main(args, env);
}
