// proofshot end to end on real parts: the README's main command (scripts/run-proofshot with its
// fixtures) inside the headless session, and proofshot alone on a bare display with a silent
// microphone and no camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "base/process.h"
#include "support/headless_audio.h"
#include "support/other_platform_words.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using testing_recorder::require_headless_session;

// Returns null when the value is not a JSON object; otherwise it returns what find gives for the
// key.
const Value* member(const Value& object, const std::string& key) {
    return object.object() ? base::json::find(*object.object(), key) : nullptr;
}
// Compact JSON keeps the quotes around strings, so a status reads "passed" with its quotes, which
// is why the expected texts are raw strings with quotes; a null pointer reads "<absent>", which
// matches none of them.
std::string text_of(const Value* value) { return value ? base::json::to_compact(*value) : "<absent>"; }

// Holds the parsed manifest; the pointers that checks() returns point into this document and stay
// valid only while the Manifest lives.
struct Manifest {
    Value document;
    // Each check by name, in order.
    std::vector<std::pair<std::string, const Value*>> checks() const {
        std::vector<std::pair<std::string, const Value*>> out;
        const Value* list = member(document, "checks");
        // Without a "checks" array the list is empty, so the later comparison with kAllChecks
        // fails instead of the loop running.
        if (!list || !list->array()) return out;
        for (const auto& check : *list->array()) out.emplace_back(*member(check, "name")->string(), &check);
        return out;
    }
    // Finds the first check with that name; when there is none it records a non-fatal failure and
    // returns one shared default Value, so the test goes on and reports every difference.
    const Value& check(const std::string& name) const {
        for (const auto& [n, c] : checks())
            if (n == name) return *c;
        static const Value none;
        ADD_FAILURE() << "no check " << name;
        return none;
    }
};

// A missing manifest is read as "{}" and JSON that doesn't parse yields a default Value; each case
// also records a failure, and the manifest then has no checks.
Manifest read_manifest(const fs::path& dir) {
    auto text = base::read_file(dir / "manifest.json");
    EXPECT_TRUE(text.has_value()) << "no manifest.json in " << dir;
    auto parsed = base::json::parse(text.value_or("{}"));
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return {parsed.value_or(Value())};
}

std::string status_of(const Value& check) { return text_of(member(check, "status")); }
// A check's error sits under details.error; like status_of, it returns the compact JSON text.
std::string error_of(const Value& check) { return text_of(member(*member(check, "details"), "error")); }

// The order matters: both tests compare these names with the check names in the manifest's own
// order.
const std::vector<std::string> kAllChecks{
    "list_monitors",          "list_windows",           "capture_fullscreen_pixels",
    "capture_region_pixels",  "capture_window_pixels",  "record_region_no_audio",
    "record_region_with_mic", "record_fullscreen_with_mic", "record_window_with_mic",
    "record_audio_only_mic",  "camera_frame"};

// The README's main command, exactly: fixtures up, proofshot, fixtures down.
TEST(ProofshotEndToEnd, MainCommandPassesEveryCheck) {
    require_headless_session();
    testing_media::TempDir dir;
    const fs::path artifacts = dir / "artifacts";
    // Runs the script exactly as a user would, with the artifacts folder as its only argument;
    // MIVOR_BUILD_DIR tells it where the built programs are, and the whole run is allowed 300 s.
    auto run = base::run({.program = std::string(MIVOR_SOURCE_DIR) + "/scripts/run-proofshot",
                          .args = {artifacts.string()},
                          .env_set = {{"MIVOR_BUILD_DIR", MIVOR_BUILD_DIR}},
                          .timeout = 300s});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_TRUE(run->success()) << run->status_text() << "\n" << run->stderr_bytes;
    // On success stdout is exactly one line naming the artifacts folder.
    EXPECT_EQ(run->stdout_bytes, "[capture-native] passed; artifacts: " + artifacts.string() + "\n");

    const Manifest manifest = read_manifest(artifacts);
    EXPECT_EQ(text_of(member(manifest.document, "platform")), R"("linux")");
    // The manifest, stdout and stderr must each contain none of the words that
    // other_platform_words picks out.
    for (const std::string& said : {text_of(&manifest.document), run->stdout_bytes, run->stderr_bytes})
        EXPECT_EQ(testing_words::other_platform_words(said), std::vector<std::string>{}) << said;
    EXPECT_EQ(text_of(member(manifest.document, "passed")), "true");
    std::vector<std::string> names;
    for (const auto& [name, check] : manifest.checks()) {
        names.push_back(name);
        // Every check must have passed; on failure the message shows the check's name and its
        // whole JSON text.
        EXPECT_EQ(status_of(*check), R"("passed")") << name << ": " << text_of(check);
    }
    EXPECT_EQ(names, kAllChecks);

    // The fixture window was the one recorded, with the tone heard in every recording.
    const Value& window = manifest.check("capture_window_pixels");
    // The window capture must have picked the fixture's window by its title.
    EXPECT_EQ(text_of(member(*member(*member(window, "details"), "selected_window"), "title")),
              R"("Proofshot Fixture")");
    for (const char* name : {"record_region_with_mic", "record_fullscreen_with_mic", "record_window_with_mic"})
        EXPECT_EQ(text_of(member(*member(manifest.check(name), "details"), "audio_signal")), "true") << name;
    // The camera check must have read its frame from the "testsrc" device.
    EXPECT_EQ(text_of(member(*member(manifest.check("camera_frame"), "details"), "device_index")), R"("testsrc")");
    // Each artifact named here must exist as a regular file.
    for (const char* file : {"native-fullscreen.webp", "native-region.webp", "native-window.webp",
                             "native-region-recording.mov", "native-region-recording-with-mic.mov",
                             "native-fullscreen-recording-with-mic.mov", "native-window-recording-with-mic.mov",
                             "native-audio-only-mic.m4a", "native-camera-frame.png"})
        EXPECT_TRUE(fs::is_regular_file(artifacts / file)) << file;
}

// A private X display with a black root and nothing on it. -noreset: without it the server
// resets whenever its last client disconnects and refuses connections meanwhile.
class BareDisplay {
public:
    // -displayfd 1 makes Xvfb write its display number to its piped stdout; the number counts as
    // read once a newline arrives, and if none arrives within 10 s, name_ stays empty.
    BareDisplay() {
        auto xvfb = base::Child::spawn({.program = "Xvfb",
                                        .args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                                 "1280x720x24", "-noreset", "+extension", "RANDR", "+extension",
                                                 "Composite", "+extension", "XFIXES", "+extension", "MIT-SHM"}},
                                       {.out = base::StdioMode::Pipe});
        if (!xvfb) {
            ADD_FAILURE() << "start Xvfb: " << xvfb.error();
            return;
        }
        std::string number;
        // Polls every 10 ms and appends whatever output has arrived so far, because the number can
        // come in pieces.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
            number += xvfb->take_stdout();
            std::this_thread::sleep_for(10ms);
        }
        if (number.find('\n') == std::string::npos) {
            ADD_FAILURE() << "Xvfb wrote no display number";
            return;
        }
        // Everything before the newline becomes the display name: output "99\n" gives ":99".
        name_ = ":" + number.substr(0, number.find('\n'));
        xvfb_.emplace(std::move(*xvfb));
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::optional<base::Child> xvfb_;  // killed and reaped when the test ends
};

TEST(ProofshotEndToEnd, BareDisplayFailsAndSkipsWithTheTexts) {
    require_headless_session();
    BareDisplay display;
    // An empty name means Xvfb didn't start or never wrote its number; the constructor has already
    // recorded the reason.
    ASSERT_FALSE(display.name().empty());
    testing_media::TempDir dir;
    const fs::path artifacts = dir / "bare";
    // Runs proofshot directly on the bare display; the empty MIVOR_PROOFSHOT_CAMERA leaves it
    // without a camera.
    auto run = base::run({.program = std::string(MIVOR_BUILD_DIR) + "/proofshot",
                          .args = {"--artifacts-dir", artifacts.string()},
                          .env_set = {{"DISPLAY", display.name()}, {"MIVOR_PROOFSHOT_CAMERA", ""}},
                          .timeout = 300s});
    ASSERT_TRUE(run.has_value()) << run.error();
    // A failed run exits with status 1, writes nothing to stdout and ends stderr with the failure
    // line.
    EXPECT_EQ(run->exit_code(), 1) << run->status_text() << "\n" << run->stderr_bytes;
    EXPECT_EQ(run->stdout_bytes, "");
    EXPECT_TRUE(run->stderr_bytes.ends_with("[capture-native] failed; artifacts: " + artifacts.string() + "\n"))
        << run->stderr_bytes;

    const Manifest manifest = read_manifest(artifacts);
    EXPECT_EQ(text_of(member(manifest.document, "passed")), "false");
    // What failed is told in this system's words too.
    for (const std::string& said : {text_of(&manifest.document), run->stderr_bytes})
        EXPECT_EQ(testing_words::other_platform_words(said), std::vector<std::string>{}) << said;
    std::vector<std::string> names;
    for (const auto& [name, check] : manifest.checks()) names.push_back(name);
    // Even when it fails, proofshot lists every check in the same order.
    EXPECT_EQ(names, kAllChecks);

    EXPECT_EQ(status_of(manifest.check("list_monitors")), R"("passed")");
    EXPECT_EQ(status_of(manifest.check("list_windows")), R"("skipped")");
    // With nothing on the display, window listing is skipped with a count of zero and an empty
    // sample.
    EXPECT_EQ(text_of(member(manifest.check("list_windows"), "details")),
              R"({"count":0,"reason":"no eligible windows returned","sample":[]})");
    // A black screen: the display's screenshot is judged flat, the region's may be.
    EXPECT_EQ(error_of(manifest.check("capture_fullscreen_pixels")),
              R"("captured image appears to be a single flat color")");
    EXPECT_EQ(status_of(manifest.check("capture_region_pixels")), R"("passed")");
    // Both checks that need a window are skipped for the same reason, since no window exists.
    for (const char* name : {"capture_window_pixels", "record_window_with_mic"}) {
        EXPECT_EQ(status_of(manifest.check(name)), R"("skipped")") << name;
        EXPECT_EQ(text_of(member(manifest.check(name), "details")), R"({"reason":"no eligible windows returned"})");
    }
    // A still black picture makes no credible movie; a silent microphone no signal.
    for (const char* name : {"record_region_no_audio", "record_region_with_mic", "record_fullscreen_with_mic"}) {
        const Value& check = manifest.check(name);
        EXPECT_EQ(status_of(check), R"("failed")") << name;
        const std::string error = error_of(check);
        // The recording without audio may fail only for its size; a recording with the microphone
        // may also fail because the decoded audio was silent.
        EXPECT_TRUE(error == R"("recording artifact is too small to be credible")" ||
                    (std::string(name) != "record_region_no_audio" &&
                     error == R"("decoded microphone audio was silent")"))
            << name << ": " << error;
    }
    // Silence still makes a well-formed microphone recording.
    EXPECT_EQ(status_of(manifest.check("record_audio_only_mic")), R"("passed")");
    // The camera check is only checked when /dev has no entry whose name starts with "video"; when
    // such a device exists, the result depends on that device and is left unchecked.
    bool has_camera = false;
    for (const auto& entry : fs::directory_iterator("/dev"))
        has_camera = has_camera || entry.path().filename().string().starts_with("video");
    if (!has_camera) {
        EXPECT_EQ(status_of(manifest.check("camera_frame")), R"("failed")");
        EXPECT_EQ(error_of(manifest.check("camera_frame")), R"("no V4L2 video device found")");
    }
}

}  // namespace
