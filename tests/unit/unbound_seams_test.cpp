// A module whose platform seams the program left unbound answers a text saying which one,
// instead of throwing from an empty function: programs bind only what they use.
#include <gtest/gtest.h>

#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/recorder.h"
#include "support/temp_dir.h"
#include "video/asset_export.h"
#include "video/audio_repair_macos/measure_peak.h"
#include "video/macos/environment.h"
#include "video/macos/sck_stream.h"
#include "video/media_backends.h"

namespace {

namespace ao = audio_only::macos;
namespace vm = video::macos;
namespace fs = std::filesystem;

// Folds a result into one comparable string: the fixed "(success)" marker when it holds a value,
// else its error text, so an unexpected success shows up as a readable mismatch.
template <class T>
std::string error_of(const base::Result<T>& result) {
    return result ? "(success)" : result.error();
}

TEST(UnboundSeams, ScreenRecorderStreamNamesTheMissingBackEnd) {
    // Installs the default environment unchanged for this scope; the first expectation relies on
    // it binding no shareable-content query.
    vm::ScopedEnvironment unbound(vm::default_environment());
    const video::VideoScope scope{video::VideoScope::Fullscreen{}};
    EXPECT_EQ(error_of(vm::build_sck_stream(scope, {}, nullptr)),
              "no shareable-content query is bound in this program");

    auto env = vm::default_environment();
    // One 64 by 48 display, enough for the fullscreen scope to get past the content query and on
    // to the stream factory.
    env.shareable_content = []() -> base::Result<platform::capture::ShareableContent> {
        return platform::capture::ShareableContent{.displays = {{.id = 1, .pixel_width = 64, .pixel_height = 48}}};
    };
    vm::ScopedEnvironment content_only(env);
    // The later failure carries its step's prefix, unlike the first one, which comes straight from
    // the content seam.
    EXPECT_EQ(error_of(vm::build_sck_stream(scope, {}, nullptr)),
              "create capture stream: no capture-stream factory is bound in this program");
}

// The data folder and OS version are bound so that start gets as far as the capture-session seam.
// The failed start must then leave neither the state file nor a recording flag behind.
TEST(UnboundSeams, AudioOnlyStartFailsAndLeavesNoBreadcrumb) {
    testing_media::TempDir dir;
    auto env = ao::default_environment();
    env.major_version = [] { return std::optional<uint32_t>(15); };
    env.app_data_dir = [&]() -> base::Result<fs::path> { return dir.path(); };
    ao::ScopedEnvironment unbound(env);
    EXPECT_EQ(error_of(ao::start({.microphone = true}, nullptr)), "no audio capture session is bound in this program");
    EXPECT_FALSE(fs::exists(dir / ao::kStateFileName));
    EXPECT_FALSE(ao::is_recording());
}

// An empty set of media backends, so both post-processing paths fail at the back-end they need. No
// input movie is ever written, so the expected errors show the missing back-end is reported and
// not a missing file.
TEST(UnboundSeams, PostProcessingNamesTheMissingBackEnd) {
    testing_media::TempDir dir;
    video::ScopedMediaBackends unbound({});
    const video::ExportJob job{.request = {.source = dir / "in.mov", .destination = dir / "out.mp4"}};
    EXPECT_EQ(error_of(video::run_export(job)), "no export-session back-end is bound in this program");
    EXPECT_EQ(error_of(video::audio_repair_macos::measure_peak(dir / "in.mov")),
              "create asset reader: no PCM-reader back-end is bound in this program");
}

}  // namespace
