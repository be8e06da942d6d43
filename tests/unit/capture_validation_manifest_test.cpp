// The capture validation's manifest file, and the overlay exclusion step on real movies made by
// ffmpeg: an overlay that leaked into the pixels fails the check, one that stayed out passes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/json/parse.h"
#include "base/process.h"
#include "capture_validation/check.h"
#include "capture_validation/overlay_exclusion.h"
#include "capture_validation/recording_analysis.h"
#include "capture_validation/task.h"
#include "support/temp_dir.h"

namespace {

namespace cv = capture_validation;
namespace json = base::json;

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CaptureValidationManifest, GoldenBytes) {
    testing_media::TempDir dir;
    const auto folder = dir / "out\xff";  // not UTF-8: shown lossily, written to the real folder
    std::vector<cv::Check> checks;
    checks.push_back(cv::passed("select_region",
                                json::Object{{"status", json::Value("granted")}, {"note", json::Value("é/x")}},
                                std::nullopt));
    checks.push_back(cv::failed("validation_error", json::Object{{"error", json::Value("list monitors: boom")}},
                                std::filesystem::path("/a/m\xff.mov")));
    ASSERT_TRUE(cv::write_manifest(folder, json::u128(1700000000123) * 1000000, checks));
    const std::string expected = std::string(R"({
  "kind": "mivor_app_capture_validation",
  "scenario": "camera_overlay_region_recording_with_mic",
  "started_at_ms": 1700000000123000000,
  "artifact_dir": ")") + (dir / "out").string() + "\xef\xbf\xbd" + R"(",
  "passed": false,
  "checks": [
    {
      "name": "select_region",
      "status": "passed",
      "details": {
        "note": "é/x",
        "status": "granted"
      },
      "artifact": null
    },
    {
      "name": "validation_error",
      "status": "failed",
      "details": {
        "error": "list monitors: boom"
      },
      "artifact": "/a/m)" + "\xef\xbf\xbd" + R"(.mov"
    }
  ]
})";
    EXPECT_EQ(read(folder / cv::kManifestName), expected);
}

TEST(CaptureValidationManifest, EmptyListPassesAndAnEarlierManifestIsReplaced) {
    testing_media::TempDir dir;
    const auto folder = dir / "a" / "b";
    ASSERT_TRUE(cv::write_manifest(folder, 5, {cv::failed("x", json::Object{}, std::nullopt)}));
    ASSERT_TRUE(cv::write_manifest(folder, 0, {}));
    auto manifest = json::parse(read(folder / cv::kManifestName));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, json::parse(R"({"kind":"mivor_app_capture_validation",)"
                                     R"("scenario":"camera_overlay_region_recording_with_mic","started_at_ms":0,)"
                                     R"("artifact_dir":")" + folder.string() + R"(","passed":true,"checks":[]})")
                             .value());
}

TEST(CaptureValidationManifest, AnUnwritableFolderIsAnswered) {
    testing_media::TempDir dir;
    std::ofstream(dir / "file") << "x";  // a file where the folder should be
    auto written = cv::write_manifest(dir / "file" / "sub", 1, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("write manifest: ", 0), 0u) << written.error();
}

// A 6 s, 320x240 grey movie; with `leak`, a red box where the overlay would be while it is shown
// (1.5 s to 3 s and from 5 s on); with `drift`, the whole picture a few levels brighter from 1.5 s
// on, as a coarser encoding or a dimming desktop changes every pixel alike.
std::filesystem::path make_movie(const std::filesystem::path& path, bool leak, bool drift) {
    std::vector<std::string> filters;
    if (drift) filters.push_back("eq=brightness=0.03:enable='gte(t,1.5)'");
    if (leak) filters.push_back("drawbox=x=204:y=16:w=100:h=80:color=red:t=fill:enable='between(t,1.5,3)+gte(t,5)'");
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=320x240:d=6:r=10"};
    std::string chain;
    for (const auto& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
    if (!chain.empty()) args.insert(args.end(), {"-vf", chain});
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
    auto out = base::run({.program = "ffmpeg", .args = args});
    EXPECT_TRUE(out && out->success()) << (out ? out->stderr_bytes : out.error());
    return path;
}

// The rest of the frame is the reference: a change of the whole picture is no leak, and does not
// hide one.
TEST(CaptureValidationOverlay, RealMoviesPassOnlyWhenTheOverlayStayedOut) {
    struct Case {
        bool leak, drift;
    };
    for (const auto [leak, drift] : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(leak ? "leaked" : "clean") + (drift ? ", whole picture drifts" : ""));
        testing_media::TempDir dir;
        const auto movie = make_movie(dir / "camera-toggle-region-with-mic.mov", leak, drift);
        // A stale still from an earlier run is replaced, never compared.
        std::filesystem::create_directories(dir / "camera-toggle-frames");
        std::ofstream(dir / "camera-toggle-frames" / "02-camera-hidden.png") << "stale";

        std::vector<cv::Check> checks;
        auto step = cv::check_overlay_exclusion(movie, 320, 240, 320, 240, 100, 80, checks);
        ASSERT_TRUE(step) << step.error();
        ASSERT_EQ(checks.size(), 1u);
        const auto& check = checks[0];
        EXPECT_EQ(check.name, "camera_overlay_excluded_from_recording");
        EXPECT_EQ(check.status, leak ? cv::CheckStatus::Failed : cv::CheckStatus::Passed);
        const auto& details = *check.details.object();
        const auto* rect = json::find(details, "expected_overlay_rect");
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(*rect, json::parse(R"({"h":80,"logical_h":80.0,"logical_w":100.0,"w":100,"x":204,"y":16})").value());
        const auto inside = [&](const char* key) {
            return std::get<double>(json::find(*json::find(details, key)->object(), "inside_mean_abs_delta")->data);
        };
        if (leak) {
            EXPECT_GE(inside("camera_on_vs_initial_off"), 4.0);
            if (!drift) EXPECT_LT(inside("camera_hidden_vs_initial_off"), 4.0);
            EXPECT_GE(inside("camera_on_again_vs_hidden"), 4.0);
        } else if (!drift) {
            for (const char* key : {"camera_on_vs_initial_off", "camera_hidden_vs_initial_off", "camera_on_again_vs_hidden"})
                EXPECT_LT(inside(key), 1.0) << key;
        } else {
            // Beyond the old limit inside, and as much outside.
            EXPECT_GE(inside("camera_on_vs_initial_off"), 4.0);
        }
        for (const auto& frame : cv::kFrames) {
            const auto still = dir / "camera-toggle-frames" / std::string(frame.file_name);
            EXPECT_EQ(*json::find(*json::find(details, "frames")->object(), frame.role), json::Value(still.string()));
            EXPECT_GT(std::filesystem::file_size(still), 100u) << still;
        }
    }
}

TEST(CaptureValidationOverlay, StillsOfAnAnalysisEndedEarlierAreNotLeftBehind) {
    for (const bool other_file : {false, true}) {
        testing_media::TempDir dir;
        const auto movie = make_movie(dir / "camera-toggle-region-with-mic.mov", false, false);
        const auto frames = dir / "camera-toggle-frames";
        if (other_file) {
            std::filesystem::create_directories(frames);
            std::ofstream(frames / "notes.txt") << "kept";
        }
        // The movie has no sound: the audio check fails and the stills are never compared.
        std::vector<cv::Check> checks;
        auto analysed = cv::analyze_recording(movie, {.x = 0, .y = 0, .w = 320, .h = 240}, checks, 100, 80);
        ASSERT_TRUE(analysed) << analysed.error();
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].name, "recording_audio_stream");
        EXPECT_EQ(checks[0].status, cv::CheckStatus::Failed);
        EXPECT_EQ(std::filesystem::exists(frames), other_file);
        for (const auto& frame : cv::kFrames) EXPECT_FALSE(std::filesystem::exists(frames / std::string(frame.file_name)));
        if (other_file) {
            EXPECT_TRUE(std::filesystem::exists(frames / "notes.txt"));
        }
    }
}

TEST(CaptureValidationOverlay, ExtractionFailuresEndTheStep) {
    testing_media::TempDir dir;
    std::ofstream(dir / "not-a-movie.mov") << "garbage";
    std::vector<cv::Check> checks;
    auto step = cv::check_overlay_exclusion(dir / "not-a-movie.mov", 320, 240, 320, 240, 100, 80, checks);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().rfind("ffmpeg extract frame failed with ", 0), 0u) << step.error();
    EXPECT_TRUE(checks.empty());
}

}  // namespace

namespace {

TEST(CaptureValidationTask, AbortsFindingsAndALostManifestDecideTheStatus) {
    testing_media::TempDir dir;
    std::ostringstream err;
    const auto manifest = [&] { return json::parse(read(dir / cv::kManifestName)).value(); };
    const auto checks = [&] { return *json::find(*manifest().object(), "checks")->array(); };

    // Ran to its end with a failed check: the manifest says so, the status stays 0.
    EXPECT_EQ(cv::run_validation(
                  [](const std::filesystem::path&, std::vector<cv::Check>& c) -> base::Status {
                      c.push_back(cv::failed("select_region", json::Object{}, std::nullopt));
                      return {};
                  },
                  dir.path(), 7, err),
              0);
    EXPECT_EQ(*json::find(*manifest().object(), "passed"), json::Value(false));

    // Aborted after one check: that check stays, then "validation_error" with the text alone.
    EXPECT_EQ(cv::run_validation(
                  [](const std::filesystem::path&, std::vector<cv::Check>& c) -> base::Status {
                      c.push_back(cv::passed("select_region", json::Object{}, std::nullopt));
                      return base::fail("list monitors: no display found");
                  },
                  dir.path(), 7, err),
              1);
    ASSERT_EQ(checks().size(), 2u);
    EXPECT_EQ(checks()[1], json::parse(R"({"name":"validation_error","status":"failed",)"
                                       R"("details":{"error":"list monitors: no display found"},"artifact":null})")
                               .value());
    EXPECT_TRUE(err.str().empty());

    // Every check passed but the manifest cannot be written: no evidence, status 1, said on stderr.
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(cv::run_validation([](const std::filesystem::path&, std::vector<cv::Check>&) -> base::Status { return {}; },
                                 dir / "file" / "sub", 7, err),
              1);
    EXPECT_EQ(err.str().rfind("capture validation: write manifest: ", 0), 0u) << err.str();
}

}  // namespace
