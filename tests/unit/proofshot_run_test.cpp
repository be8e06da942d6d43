// proofshot's run against a fake engine: the order of the checks, the skips,
// the texts and the exit status. The files the fake hands out are real
// screenshots and movies made by ffmpeg, judged by the real ffprobe/ffmpeg;
// the live inputs are ffmpeg's own sources (a sine as the microphone, the test
// pattern as the camera).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "proofshot/media_checks.h"
#include "proofshot/recording_check.h"
#include "proofshot/run.h"
#include "proofshot/screenshot_checks.h"
#include "support/media_files.h"
#include "support/media_fixtures.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "validation/check_json.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Object;
using base::json::Value;
using proofshot::Check;
using proofshot::CheckStatus;
using proofshot::MonitorInfo;
using proofshot::WindowInfo;
using testing_recorder::CountingSleeper;

// Arguments of one Engine::start call, kept so a test can check each recording's data folder,
// scope and audio request.
struct StartCall {
    fs::path data_dir;
    video::VideoScope scope;
    video::RecordingAudioOptions audio;
};

// Scripted Engine: the test sets the listings, images and stop answers, and every capture, start
// and stop is logged for later assertions.
class FakeEngine : public proofshot::Engine {
public:
    // Both listings default to a successful empty list.
    base::Result<std::vector<MonitorInfo>> monitors = std::vector<MonitorInfo>{};
    base::Result<std::vector<WindowInfo>> windows = std::vector<WindowInfo>{};
    std::map<std::string, base::Result<std::vector<uint8_t>>> images;  // "fullscreen", "region", "window"
    std::deque<base::Status> starts;                                  // answered in turn; then success
    std::deque<base::Result<proofshot::VideoStopInfo>> stops;          // answered in turn
    std::vector<StartCall> start_calls;
    // One line per capture call in call order, such as "region 140,60 360x240".
    std::vector<std::string> captures;
    int stop_calls = 0;

    base::Result<std::vector<MonitorInfo>> list_monitors() override { return monitors; }
    base::Result<std::vector<WindowInfo>> list_windows() override { return windows; }
    // Logs the display id, or 0 when none is given.
    base::Result<std::vector<uint8_t>> capture_fullscreen_image(std::optional<uint32_t> id) override {
        captures.push_back("fullscreen " + std::to_string(id.value_or(0)));
        return image("fullscreen");
    }
    base::Result<std::vector<uint8_t>> capture_region_image(int32_t x, int32_t y, uint32_t w, uint32_t h) override {
        captures.push_back("region " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                           std::to_string(h));
        return image("region");
    }
    base::Result<std::vector<uint8_t>> capture_window_image(uint32_t id) override {
        captures.push_back("window " + std::to_string(id));
        return image("window");
    }
    base::Status start(const fs::path& dir, const video::VideoScope& scope,
                       const video::RecordingAudioOptions& audio) override {
        start_calls.push_back({dir, scope, audio});
        // With no queued answer, start succeeds, so only failing starts need queuing.
        if (starts.empty()) return {};
        auto answer = starts.front();
        starts.pop_front();
        return answer;
    }
    base::Result<proofshot::VideoStopInfo> stop() override {
        ++stop_calls;
        // An exhausted queue answers with a Not recording failure.
        if (stops.empty()) return base::fail("Not recording");
        auto answer = stops.front();
        stops.pop_front();
        return answer;
    }

private:
    // Hands out the image set for kind, or a capture failure naming the kind when the test set
    // none.
    base::Result<std::vector<uint8_t>> image(const std::string& kind) {
        auto found = images.find(kind);
        if (found == images.end()) return base::fail("capture failed: no image for ", kind);
        return found->second;
    }
};

// Media made once for every test in this file.
class Media {
public:
    // Function-local static, created on first use and kept until program exit, so each image or
    // movie file is made once and shared by every test in the binary.
    static Media& get() {
        static Media media;
        return media;
    }
    // Lossless one-frame WebP of w x h, made from ffmpeg's test pattern or, with flat, from plain
    // black. It is cached under a name built from its arguments. A failed make or read is reported
    // and yields no bytes.
    std::vector<uint8_t> webp(unsigned w, unsigned h, bool flat = false) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h) + (flat ? "-flat" : "") + ".webp";
        const auto path = dir_ / name;
        if (!fs::exists(path)) {
            auto made = testing_media::ffmpeg_make({"-f", "lavfi", "-i",
                                                    std::string(flat ? "color=c=black:" : "testsrc=") + "size=" +
                                                        std::to_string(w) + "x" + std::to_string(h),
                                                    "-frames:v", "1", "-c:v", "libwebp", "-lossless", "1",
                                                    "file:" + path.string()});
            EXPECT_TRUE(made.has_value()) << made.error();
        }
        auto bytes = base::read_file(path);
        return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
    }
    // A movie for the fake engine to hand out (the check copies it): one
    // second of the test pattern, with a 440 Hz tone of that peak if asked.
    fs::path movie(int width, int height, std::optional<double> tone = std::nullopt) {
        // The tone goes into the name through std::to_string, so movie(360, 240, 0.5) is
        // 360x240-a0.500000.mov. A silent tone of 0 therefore gets its own file, apart from the
        // no-audio one.
        const std::string name = std::to_string(width) + "x" + std::to_string(height) +
                                 (tone ? "-a" + std::to_string(*tone) : "") + ".mov";
        const auto path = dir_ / name;
        if (!fs::exists(path)) {
            testing_media::FixtureSpec spec{.seconds = 1, .width = width, .height = height};
            if (tone) spec.audio = {testing_media::sine(440, *tone)};
            auto made = testing_media::make_fixture(path, spec);
            EXPECT_TRUE(made.has_value()) << made.error();
        }
        return path;
    }

private:
    testing_media::TempDir dir_;
};

proofshot::VideoStopInfo stop_info(const fs::path& movie) {
    // The size comes from the file on disk; the duration is a fixed 1900 ms.
    return {.path = movie.string(), .size_bytes = fs::file_size(movie), .duration_ms = 1900};
}

// The test pattern camera and a sine microphone.
validation::MediaInputs fake_inputs() {
    return {.microphone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"},
            .camera = validation::test_pattern_camera()};
}

class ProofshotRun : public ::testing::Test {
protected:
    // One 640 x 360 display: its validation region is 360 x 240 at (140, 60).
    void SetUp() override {
        // Halving 640 - 360 = 280 and 360 - 240 = 120 gives the centred region's corner at (140,
        // 60).
        display_ = {.id = 7, .name = "Built-in Display", .width = 640, .height = 360, .scale_factor = 1,
                    .is_primary = true};
        window_ = {.id = 42, .title = "Fixture", .app_name = "fixture", .width = 300, .height = 200,
                   .is_on_screen = true, .display_id = 7};
        engine_.monitors = std::vector<MonitorInfo>{display_};
        engine_.windows = std::vector<WindowInfo>{window_};
        // Each image matches its target's expected size, so the pixel checks pass unless a test
        // changes them.
        engine_.images = {{"fullscreen", Media::get().webp(640, 360)},
                          {"region", Media::get().webp(360, 240)},
                          {"window", Media::get().webp(300, 200)}};
        auto& media = Media::get();
        // Stop answers in the order the run records: the region without audio, the region with the
        // microphone, the fullscreen display, the window. The first movie has no audio stream, and
        // the rest carry a 0.5 tone.
        engine_.stops = {stop_info(media.movie(360, 240)),
                         stop_info(media.movie(360, 240, 0.5)),
                         stop_info(media.movie(640, 360, 0.5)),
                         stop_info(media.movie(300, 200, 0.5))};
    }

    int run(std::vector<std::string> args) {
        // The environment refers to the fixture's engine, sleeper and streams, so tests can
        // inspect them after main returns its exit status.
        proofshot::RunEnvironment env{.engine = engine_, .sleeper = sleeper_, .inputs = fake_inputs(),
                                      .out = out_, .err = err_, .platform = platform_};
        return proofshot::main(args, env);
    }
    int run_in_dir() { return run({"--artifacts-dir", dir_.path().string()}); }

    // Reads and parses manifest.json; a missing or malformed file records a test failure and
    // yields a null Value.
    Value manifest() {
        auto text = base::read_file(dir_ / "manifest.json");
        EXPECT_TRUE(text.has_value());
        auto parsed = base::json::parse(text.value_or("null"));
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(Value());
    }

    // "name status" of each check in the manifest.
    std::vector<std::string> outline() {
        std::vector<std::string> lines;
        const Value doc = manifest();
        const auto* checks = doc.object() ? base::json::find(*doc.object(), "checks") : nullptr;
        // Without a checks array the outline is empty, so any expected list fails against it.
        if (!checks || !checks->array()) return lines;
        for (const auto& check : *checks->array())
            lines.push_back(*base::json::find(*check.object(), "name")->string() + " " +
                            *base::json::find(*check.object(), "status")->string());
        return lines;
    }

    Value check_named(const std::string& name) {
        const Value doc = manifest();
        for (const auto& check : *base::json::find(*doc.object(), "checks")->array())
            if (*base::json::find(*check.object(), "name")->string() == name) return check;
        // A missing check records a failure and yields a null Value, whose members then read as
        // absent.
        ADD_FAILURE() << "no check " << name;
        return Value();
    }
    static std::string member(const Value& object, const std::string& key) {
        const auto* found = object.object() ? base::json::find(*object.object(), key) : nullptr;
        // Members come back as compact JSON, so strings keep their quotes; a missing member or a
        // non-object gives <absent>.
        return found ? base::json::to_compact(*found) : "<absent>";
    }
    std::string details(const std::string& check) { return member(check_named(check), "details"); }

    FakeEngine engine_;
    CountingSleeper sleeper_;
    std::ostringstream out_, err_;
    std::string platform_ = "linux";
    testing_media::TempDir dir_;
    MonitorInfo display_;
    WindowInfo window_;
};

TEST_F(ProofshotRun, EveryCheckPassesInOrder) {
    // With every fake answer good, the run exits 0 and writes eleven checks in this fixed order.
    EXPECT_EQ(run_in_dir(), 0) << err_.str();
    EXPECT_EQ(outline(), (std::vector<std::string>{
                             "list_monitors passed", "list_windows passed", "capture_fullscreen_pixels passed",
                             "capture_region_pixels passed", "capture_window_pixels passed",
                             "record_region_no_audio passed", "record_region_with_mic passed",
                             "record_fullscreen_with_mic passed", "record_window_with_mic passed",
                             "record_audio_only_mic passed", "camera_frame passed"}));
    EXPECT_EQ(out_.str(), "[capture-native] passed; artifacts: " + dir_.path().string() + "\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(member(manifest(), "passed"), "true");
    EXPECT_EQ(member(manifest(), "platform"), R"("linux")");

    // The targets: the display, its centred region, the window.
    EXPECT_EQ(engine_.captures, (std::vector<std::string>{"fullscreen 7", "region 140,60 360x240", "window 42"}));
    using video::VideoScope;
    // Four recordings start. The region without audio uses native-app-data. The region, display
    // and window with the microphone all use native-app-data-audio. Each data folder exists
    // afterwards.
    ASSERT_EQ(engine_.start_calls.size(), 4u);
    const VideoScope region{VideoScope::Region{140, 60, 360, 240}};
    const std::vector<StartCall> want{
        {dir_ / "native-app-data", region, {.microphone = false}},
        {dir_ / "native-app-data-audio", region, {.microphone = true}},
        {dir_ / "native-app-data-audio", VideoScope{VideoScope::Fullscreen{7}}, {.microphone = true}},
        {dir_ / "native-app-data-audio", VideoScope{VideoScope::Window{42}}, {.microphone = true}},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(engine_.start_calls[i].data_dir, want[i].data_dir);
        EXPECT_EQ(engine_.start_calls[i].scope, want[i].scope);
        EXPECT_EQ(engine_.start_calls[i].audio, want[i].audio);
        EXPECT_TRUE(fs::is_directory(want[i].data_dir));
    }
    // Each recording sleeps once, for 1800 ms, between start and stop: 7200 ms in all.
    EXPECT_EQ(sleeper_.calls(), 4);
    EXPECT_EQ(sleeper_.total(), 4 * 1800ms);
    // Every artifact and the manifest land directly in the chosen folder.
    for (const char* file : {"native-fullscreen.webp", "native-region.webp", "native-window.webp",
                             "native-region-recording.mov", "native-region-recording-with-mic.mov",
                             "native-fullscreen-recording-with-mic.mov", "native-window-recording-with-mic.mov",
                             "native-audio-only-mic.m4a", "native-camera-frame.png", "manifest.json"})
        EXPECT_TRUE(fs::is_regular_file(dir_ / file)) << file;
}

TEST_F(ProofshotRun, PassedDetails) {
    ASSERT_EQ(run_in_dir(), 0) << err_.str();
    const std::string d = dir_.path().string();
    // The window sample lists each member of the window with sorted keys, and list_windows names
    // no artifact.
    EXPECT_EQ(member(check_named("list_windows"), "details"),
              R"({"count":1,"sample":[{"app_name":"fixture","display_id":7,"height":200,"id":42,)"
              R"("is_on_screen":true,"title":"Fixture","width":300}]})");
    EXPECT_EQ(member(check_named("list_windows"), "artifact"), "null");
    const Value region = check_named("capture_region_pixels");
    EXPECT_EQ(member(region, "artifact"), "\"" + d + "/native-region.webp\"");
    const std::string region_details = member(region, "details");
    // The integer scale factor 1 is written as 1.0, and the expected pixel size equals the region
    // size at that scale.
    EXPECT_NE(region_details.find(R"("selected_region":{"expected_pixel_height":240,"expected_pixel_width":360,)"
                                  R"("h":240,"scale_factor":1.0,"w":360,"x":140,"y":60})"),
              std::string::npos)
        << region_details;

    const std::string recording = details("record_region_no_audio");
    // Without the microphone, audio_signal is null. The scope and the expected 360 x 240 size are
    // recorded next to the stop answer.
    for (const std::string part :
         {R"({"audio_signal":null,"audio_streams":0,"expected_dimensions":{"height":240,"width":360},)",
          R"("selected_scope":{"h":240,"kind":"region","scale_factor":1.0,"w":360,"x":140,"y":60},)",
          R"("stop_info":{"duration_ms":1900,"size_bytes":)", R"("video_streams":1,"with_audio":false})"})
        EXPECT_NE(recording.find(part), std::string::npos) << part << "\nin " << recording;
    const std::string window = details("record_window_with_mic");
    // The window recording expects no fixed dimensions and reports audio_signal true from the
    // tone.
    for (const std::string part :
         {R"({"audio_signal":true,"audio_streams":1,"expected_dimensions":null,)",
          R"("selected_scope":{"app_name":"fixture","audio_expected":true,"display_id":7,"h":200,"kind":"window",)"
          R"("title":"Fixture","w":300,"window_id":42})"})
        EXPECT_NE(window.find(part), std::string::npos) << part << "\nin " << window;
    EXPECT_NE(details("record_fullscreen_with_mic")
                  .find(R"("selected_scope":{"audio_expected":true,"display_id":7,"h":360,"kind":"fullscreen",)"
                        R"("scale_factor":1.0,"w":640})"),
              std::string::npos);

    const std::string camera = details("camera_frame");
    // With the test-pattern camera, the device index is testsrc and the note says no real device
    // was used.
    EXPECT_TRUE(camera.starts_with(
        R"({"device_index":"testsrc","note":"This verifies the camera frame path with ffmpeg's test pattern in )"
        R"(place of a camera device. It does not yet verify Mivor's WebView camera overlay compositing.",)"))
        << camera;
    EXPECT_TRUE(details("record_audio_only_mic").starts_with(R"({"audio_streams":1,"path":")")) << details("record_audio_only_mic");
}

TEST_F(ProofshotRun, NoDisplaySkipsTheScreenChecks) {
    // Both an empty monitor list and a listing error fail list_monitors. Every screen check then
    // collapses into one skipped screen_artifact_checks record, while the window listing,
    // microphone and camera still run. Both runs write to the same folder.
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        engine_.monitors = empty ? base::Result<std::vector<MonitorInfo>>(std::vector<MonitorInfo>{})
                                 : base::fail("No screen can be recorded: the X display lists none.");
        EXPECT_EQ(run_in_dir(), 1);
        EXPECT_EQ(outline(), (std::vector<std::string>{"list_monitors failed", "list_windows passed",
                                                       "screen_artifact_checks skipped",
                                                       "record_audio_only_mic passed", "camera_frame passed"}));
        EXPECT_EQ(details("list_monitors"), empty ? R"({"error":"no monitors returned"})"
                                                  : R"({"error":"No screen can be recorded: the X display lists none."})");
        EXPECT_EQ(details("screen_artifact_checks"), R"({"reason":"monitor enumeration failed"})");
        // start_calls accumulates over both runs, so this proves neither run started a recording.
        EXPECT_TRUE(engine_.start_calls.empty());
    }
    // The failed summary goes to err, and out stays empty over both runs.
    EXPECT_NE(err_.str().find("[capture-native] failed; artifacts: " + dir_.path().string() + "\n"),
              std::string::npos);
    EXPECT_EQ(out_.str(), "");
}

// A listing that found no window is not a passed check: it and both window checks are skipped.
TEST_F(ProofshotRun, NoWindowSkipsTheListingAndBothWindowChecksAndTheRunCanPass) {
    // With no window, the window movie is dropped from the stop queue. The run still exits 0
    // because skips don't fail it, and only three recordings start.
    engine_.windows = std::vector<WindowInfo>{};
    engine_.stops.pop_back();
    EXPECT_EQ(run_in_dir(), 0) << err_.str();
    EXPECT_EQ(member(check_named("list_windows"), "status"), R"("skipped")");
    EXPECT_EQ(details("list_windows"), R"({"count":0,"reason":"no eligible windows returned","sample":[]})");
    for (const char* name : {"capture_window_pixels", "record_window_with_mic"}) {
        EXPECT_EQ(member(check_named(name), "status"), R"("skipped")");
        EXPECT_EQ(details(name), R"({"reason":"no eligible windows returned"})");
        EXPECT_EQ(member(check_named(name), "artifact"), "null");
    }
    EXPECT_EQ(engine_.start_calls.size(), 3u);
}

TEST_F(ProofshotRun, WindowListFailureIsAFailedCheckAndNoWindow) {
    // A listing error fails list_windows and the whole run, and the window checks are skipped just
    // as with no window.
    engine_.windows = base::fail("capture failed: SCShareableContent: boom");
    engine_.stops.pop_back();
    EXPECT_EQ(run_in_dir(), 1);
    EXPECT_EQ(details("list_windows"), R"({"error":"capture failed: SCShareableContent: boom"})");
    EXPECT_EQ(member(check_named("capture_window_pixels"), "status"), R"("skipped")");
}

TEST_F(ProofshotRun, WindowSampleIsTheFirstEight) {
    std::vector<WindowInfo> many;
    // Thirty small windows with ids 1 to 30: count stays 30 while only ids 1 to 8 appear in the
    // sample; the run's exit status is not checked here.
    for (uint32_t i = 1; i <= 30; ++i) many.push_back({.id = i, .title = "w", .width = 10, .height = 10});
    engine_.windows = many;
    run_in_dir();
    const std::string listed = details("list_windows");
    EXPECT_TRUE(listed.starts_with(R"({"count":30,"sample":[)")) << listed;
    EXPECT_NE(listed.find(R"("id":8,)"), std::string::npos);
    EXPECT_EQ(listed.find(R"("id":9,)"), std::string::npos);
}

TEST_F(ProofshotRun, UnsupportedPlatformWritesOnlyTheGuardRecord) {
    // An unknown platform writes a manifest with the single native_capture skip, exits 1, prints
    // nothing and captures nothing.
    platform_ = "plan9";
    EXPECT_EQ(run_in_dir(), 1);
    EXPECT_EQ(outline(), (std::vector<std::string>{"native_capture skipped"}));
    EXPECT_EQ(details("native_capture"), R"({"reason":"plan9 is not a supported Mivor capture platform"})");
    EXPECT_EQ(member(manifest(), "platform"), R"("plan9")");
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "");
    EXPECT_TRUE(engine_.captures.empty());
}

TEST_F(ProofshotRun, BadCommandLineCreatesNothing) {
    const auto folder = dir_ / "never";
    // A trailing --artifacts-dir after a good folder, and the joined = form, both exit 2 with the
    // usage line on err before any folder is made.
    EXPECT_EQ(run({"--artifacts-dir", folder.string(), "--artifacts-dir"}), 2);
    EXPECT_EQ(err_.str(), "--artifacts-dir requires a path\n");
    // err is cleared so the second message is compared alone.
    err_.str("");
    EXPECT_EQ(run({"--artifacts-dir=" + folder.string()}), 2);
    EXPECT_EQ(err_.str(), "unknown argument: --artifacts-dir=" + folder.string() + "\n");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(out_.str(), "");
}

TEST_F(ProofshotRun, FolderThatCannotBeCreated) {
    ASSERT_TRUE(base::write_file_atomic(dir_ / "file", "x"));
    // A regular file in the middle of the path makes folder creation fail, giving exit 1 and the
    // OS error on err.
    EXPECT_EQ(run({"--artifacts-dir", (dir_ / "file" / "sub").string()}), 1);
    EXPECT_EQ(err_.str(), "create artifact dir: Not a directory (os error 20)\n");
}

TEST_F(ProofshotRun, LastFolderWinsAndMissingParentsAreMade) {
    const auto a = dir_ / "a";
    const auto b = dir_ / "b" / "c";
    // Only the last folder is used, and its missing parent b is created along with it.
    EXPECT_EQ(run({"--artifacts-dir", a.string(), "--artifacts-dir", b.string()}), 0) << err_.str();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::is_regular_file(b / "manifest.json"));
}

// An empty folder names the working directory: the artifacts land there.
TEST_F(ProofshotRun, EmptyFolderIsTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    // The working directory is switched for the run and restored right after it, before the
    // expectations, so later tests start where they did.
    fs::current_path(dir_.path());
    const int status = run({"--artifacts-dir", ""});
    fs::current_path(before);
    EXPECT_EQ(status, 0) << err_.str();
    // The empty folder is printed and written as an empty string. The artifacts and the relative
    // native-app-data folder resolve against the working directory.
    EXPECT_EQ(out_.str(), "[capture-native] passed; artifacts: \n");
    EXPECT_EQ(member(manifest(), "artifact_dir"), R"("")");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "native-camera-frame.png"));
    EXPECT_EQ(engine_.start_calls.front().data_dir, fs::path("native-app-data"));
}

TEST_F(ProofshotRun, ScreenshotFailures) {
    struct Case {
        const char* name;
        std::string kind;
        base::Result<std::vector<uint8_t>> image;
        const char* check;
        const char* status;
        std::string details_start;
        bool artifact;
    };
    auto& media = Media::get();
    // The rows show the size tolerances. A fullscreen 3 pixels off and a region 1 pixel off fail,
    // while a window 2 pixels off passes. A flat region passes with non_uniform_pixels false,
    // where a flat fullscreen fails. A capture error leaves no artifact, but undecodable bytes
    // still name one.
    const Case cases[] = {
        {"capture error", "fullscreen", base::fail("no display found"), "capture_fullscreen_pixels", "failed",
         R"({"error":"no display found"})", false},
        {"flat fullscreen", "fullscreen", media.webp(640, 360, true), "capture_fullscreen_pixels", "failed",
         R"({"error":"captured image appears to be a single flat color"})", true},
        {"fullscreen 3 pixels off", "fullscreen", media.webp(643, 360), "capture_fullscreen_pixels", "failed",
         R"({"details":{"height":360,)", true},
        {"flat region passes", "region", media.webp(360, 240, true), "capture_region_pixels", "passed",
         R"({"height":240,"non_uniform_pixels":false,)", true},
        {"region one pixel off", "region", media.webp(360, 241), "capture_region_pixels", "failed",
         R"({"details":{"height":241,)", true},
        {"window capture error", "window", base::fail("capture failed: window 42 not found"), "capture_window_pixels",
         "failed", R"({"error":"capture failed: window 42 not found","window_id":42})", false},
        {"window 2 pixels off passes", "window", media.webp(302, 198), "capture_window_pixels", "passed",
         R"({"height":198,)", true},
        {"window undecodable", "window", std::vector<uint8_t>{1, 2, 3}, "capture_window_pixels", "failed",
         R"({"error":"decode webp failed","window_id":42})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again for each row, restoring the default images and listings after the
        // previous row changed one.
        SetUp();
        engine_.images[c.kind] = c.image;
        // The targets come from the fake's lists, and each screenshot check is called directly
        // against the fixture folder instead of through main.
        const auto targets = proofshot::choose_targets(*engine_.monitors, *engine_.windows);
        const auto check_of = c.kind == "fullscreen" ? proofshot::fullscreen_check
                              : c.kind == "region"   ? proofshot::region_check
                                                     : proofshot::window_check;
        const Check check = check_of(engine_, targets, dir_.path());
        EXPECT_EQ(check.name, c.check);
        EXPECT_EQ(proofshot::status_name(check.status), c.status);
        const std::string shown = base::json::to_compact(validation::sorted_keys(check.details));
        EXPECT_TRUE(shown.starts_with(c.details_start)) << shown;
        EXPECT_EQ(check.artifact.has_value(), c.artifact);
    }
}

TEST_F(ProofshotRun, MismatchTextsNameTheTarget) {
    // Each mismatched target gets an error naming it at the end of its details; the fullscreen
    // details also record the selected display.
    engine_.images["fullscreen"] = Media::get().webp(643, 360);
    engine_.images["region"] = Media::get().webp(361, 240);
    engine_.images["window"] = Media::get().webp(296, 200);
    run_in_dir();
    EXPECT_TRUE(details("capture_fullscreen_pixels")
                    .ends_with(R"("error":"captured dimensions did not match selected fullscreen display"})"));
    EXPECT_TRUE(details("capture_region_pixels").ends_with(R"("error":"captured dimensions did not match selected region"})"));
    EXPECT_TRUE(details("capture_window_pixels").ends_with(R"("error":"captured dimensions did not match selected window"})"));
    EXPECT_NE(details("capture_fullscreen_pixels")
                  .find(R"("selected_display":{"display_id":7,"expected_pixel_height":360,"expected_pixel_width":640,)"
                        R"("h":360,"scale_factor":1.0,"w":640})"),
              std::string::npos);
}

TEST_F(ProofshotRun, UntitledStripIsCapturedAndFails) {
    // Two untitled, shallow windows on the display. Window 1 is the one captured, its image is
    // kept, and the check fails it as a helper strip.
    engine_.windows = std::vector<WindowInfo>{{.id = 1, .width = 1000, .height = 30, .display_id = 7},
                                              {.id = 2, .width = 1200, .height = 24, .display_id = 7}};
    engine_.images["window"] = Media::get().webp(1000, 30);
    run_in_dir();
    EXPECT_EQ(engine_.captures.back(), "window 1");
    EXPECT_TRUE(details("capture_window_pixels")
                    .ends_with(R"("error":"selected window is an untitled shallow helper strip, not a )"
                               R"(user-visible content window"})"));
    EXPECT_TRUE(fs::exists(dir_ / "native-window.webp"));
}

// One recording check with the stop answer (or start failure) of each row.
TEST_F(ProofshotRun, RecordingFailures) {
    auto& media = Media::get();
    // Garbage files one byte either side of the 4096-byte recording floor.
    const fs::path garbage_4096 = dir_ / "g4096.mov", garbage_4095 = dir_ / "g4095.mov";
    ASSERT_TRUE(base::write_file_atomic(garbage_4096, std::string(4096, 'x')));
    ASSERT_TRUE(base::write_file_atomic(garbage_4095, std::string(4095, 'x')));
    struct Case {
        const char* name;
        bool with_audio;
        base::Status start;
        base::Result<proofshot::VideoStopInfo> stop;
        std::string details_start;
        bool artifact;
    };
    // A refused start or a failed stop leaves no artifact, while every later failure keeps it.
    // 4095 bytes is too small, while 4096 reaches ffprobe. 320 x 240 fails against 360 x 240, but
    // 720 x 480, twice the size, passes. Silence fails only when the microphone is expected.
    const Case cases[] = {
        {"start refused", true, base::fail("A recording is already in progress"), base::fail("unused"),
         R"({"error":"A recording is already in progress"})", false},
        {"stop failed", true, {}, base::fail("The recording stopped before a movie was written: output file missing"),
         R"({"error":"The recording stopped before a movie was written: output file missing"})", false},
        {"movie missing", true, {}, proofshot::VideoStopInfo{.path = (dir_ / "gone.mov").string()},
         R"x({"error":"copy recording artifact: No such file or directory (os error 2)","source_path":")x", true},
        {"4095 bytes", true, {}, stop_info(garbage_4095),
         R"({"error":"recording artifact is too small to be credible","size_bytes":4095})", true},
        {"4096 bytes passes the floor", true, {}, stop_info(garbage_4096), R"({"error":"ffprobe failed: )", true},
        {"no audio stream", true, {}, stop_info(media.movie(360, 240)),
         R"({"error":"ffprobe did not find a microphone audio stream","probe":{)", true},
        {"silence", true, {}, stop_info(media.movie(360, 240, 0)),
         R"({"error":"decoded microphone audio was silent","probe":{)", true},
        {"wrong size", true, {}, stop_info(media.movie(320, 240, 0.5)),
         R"({"actual_pixel_height":240,"actual_pixel_width":320,"error":"recorded video dimensions did not match )"
         R"(selected capture scope","expected_pixel_height":240,"expected_pixel_width":360,"probe":{)",
         true},
        {"twice the size passes", true, {}, stop_info(media.movie(720, 480, 0.5)),
         R"({"audio_signal":true,)", true},
        {"no audio needed without the microphone", false, {},
         stop_info(media.movie(360, 240, 0)),
         R"({"audio_signal":null,"audio_streams":1,)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine per row, so its single queued start and stop answers and its call counts
        // start from nothing.
        FakeEngine engine;
        engine.starts = {c.start};
        engine.stops = {c.stop};
        CountingSleeper sleeper;
        const Check check = proofshot::recording_check(
            engine, sleeper,
            {.name = "record_region_with_mic",
             .scope = video::VideoScope{video::VideoScope::Region{140, 60, 360, 240}},
             .with_audio = c.with_audio,
             .artifact_dir = dir_.path(),
             .artifact = dir_ / "native-region-recording-with-mic.mov",
             .expected = proofshot::PixelSize{360, 240},
             .selected_scope = Object{{"kind", "region"}}});
        // Only the rows whose details mention audio_signal are expected to pass.
        const bool passed = c.details_start.find("audio_signal") != std::string::npos;
        EXPECT_EQ(check.status, passed ? CheckStatus::Passed : CheckStatus::Failed);
        const std::string shown = base::json::to_compact(validation::sorted_keys(check.details));
        EXPECT_TRUE(shown.starts_with(c.details_start)) << shown;
        EXPECT_EQ(check.artifact.has_value(), c.artifact);
        const bool started = c.start.has_value();
        // A refused start skips both the wait and the stop; otherwise there is exactly one sleep
        // and one stop.
        EXPECT_EQ(sleeper.calls(), started ? 1 : 0);
        EXPECT_EQ(engine.stop_calls, started ? 1 : 0);
    }
}

// The copy replaces an artifact left by an earlier run.
TEST_F(ProofshotRun, RecordingReplacesAnOldArtifact) {
    // A 10,000,000-byte leftover sits at the region recording's path. The check still passes and
    // the file ends smaller, so the copy replaced it.
    ASSERT_TRUE(base::write_file_atomic(dir_ / "native-region-recording.mov", std::string(10'000'000, 'o')));
    run_in_dir();
    EXPECT_EQ(member(check_named("record_region_no_audio"), "status"), R"("passed")");
    EXPECT_LT(fs::file_size(dir_ / "native-region-recording.mov"), 10'000'000u);
}

}  // namespace
