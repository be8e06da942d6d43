// The microphone-only and camera checks against fake ffmpeg scripts, for the
// outcomes real devices can't be made to show here (no camera, a refused
// microphone, a tool that writes too little).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/json/write.h"
#include "proofshot/media_checks.h"
#include "support/recorder_fixtures.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "validation/check_json.h"

namespace {

namespace fs = std::filesystem;
using proofshot::Check;
using proofshot::CheckStatus;
using testing_support::ScopedEnv;

// Shell lines a fake ffmpeg starts with: $out is its output file (the last
// argument without "file:"), and its arguments are logged to args.log.
constexpr const char* kPrologue = R"(for a; do last=$a; done; out=${last#file:}
printf '%s|' "$@" >> "$(dirname "$0")/args.log"; echo >> "$(dirname "$0")/args.log"
)";

// Fixture that puts a fake ffmpeg first on PATH: tools_ holds the script and its args.log, and
// dir_ receives the artifacts. tools_ is declared before path_, so it already exists when path_ is
// built from it. /usr/bin and /bin stay on PATH so the scripts can still run head, cp, dirname and
// printf.
class MediaChecks : public ::testing::Test {
protected:
    MediaChecks()
        : path_("PATH", tools_.path().string() + ":/usr/bin:/bin"),
          inputs_{.microphone = {"-f", "pulse", "-i", "default"}, .camera = validation::v4l2_cameras()} {}

    // Each call installs a new script body after the shared prologue, while args.log keeps growing
    // across calls within one test.
    void ffmpeg(const std::string& body) { testing_recorder::write_script(tools_ / "ffmpeg", kPrologue + body); }
    // Empty when the fake was never run.
    std::string args_log() { return base::read_file(tools_ / "args.log").value_or(""); }

    // Compact JSON with sorted keys, so the expected strings don't depend on member order.
    static std::string details(const Check& check) {
        return base::json::to_compact(validation::sorted_keys(check.details));
    }
    Check audio() { return proofshot::audio_only_check(inputs_, dir_.path()); }
    Check camera() { return proofshot::camera_check(inputs_, dir_.path()); }
    fs::path audio_file() const { return dir_ / "native-audio-only-mic.m4a"; }
    fs::path frame_file() const { return dir_ / "native-camera-frame.png"; }

    testing_media::TempDir tools_, dir_;
    ScopedEnv path_;
    validation::MediaInputs inputs_;
};

TEST_F(MediaChecks, AudioOnlyArgumentsAndRefusedMicrophone) {
    ffmpeg("echo 'Connection refused' >&2; exit 1");
    const Check check = audio();
    EXPECT_EQ(check.name, "record_audio_only_mic");
    EXPECT_EQ(check.status, CheckStatus::Failed);
    EXPECT_EQ(details(check),
              R"({"error":"ffmpeg microphone capture failed","status_code":1,"stderr":"Connection refused\n",)"
              R"("timed_out":false})");
    // The artifact path is reported even though the capture failed.
    EXPECT_EQ(check.artifact, audio_file().string());
    // A single ffmpeg call: the microphone input, 1.5 s, no video, AAC at 128k, and the output
    // path prefixed with file:. The fake logs each argument followed by a bar.
    EXPECT_EQ(args_log(), "-hide_banner|-y|-f|pulse|-i|default|-t|1.5|-vn|-acodec|aac|-b:a|128k|file:" +
                              audio_file().string() + "|\n");
}

TEST_F(MediaChecks, AudioOnlyFileChecks) {
    struct Case {
        const char* name;
        std::string script;
        std::string details_start;
    };
    const fs::path video_only = tools_ / "video-only.mov";
    ASSERT_TRUE(testing_media::make_fixture(video_only, {.seconds = 1, .width = 64, .height = 48}));
    // The size floor sits at 1024 bytes: 1024 fails as too small, while 1025 is handed to ffprobe,
    // which rejects the zeros. A real movie without audio fails on the stream check with the probe
    // output attached.
    const Case cases[] = {
        {"nothing written", "exit 0", R"x({"error":"stat audio artifact: No such file or directory (os error 2)"})x"},
        {"1024 bytes", "head -c 1024 /dev/zero > \"$out\"",
         R"({"error":"audio artifact is too small","size_bytes":1024})"},
        {"1025 bytes go on to the probe", "head -c 1025 /dev/zero > \"$out\"", R"({"error":"ffprobe failed: )"},
        {"no audio stream", "cp " + video_only.string() + " \"$out\"",
         R"({"error":"ffprobe found no microphone audio stream","probe":{"format":{"duration":)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file from an earlier run is never judged as this run's.
        ASSERT_TRUE(base::write_file_atomic(audio_file(), std::string(50'000, 'a')));
        ffmpeg(c.script);
        const Check check = audio();
        EXPECT_EQ(check.status, CheckStatus::Failed);
        // Only the start of the details is compared, since ffprobe's message and the probe output
        // vary.
        EXPECT_TRUE(details(check).starts_with(c.details_start)) << details(check);
        EXPECT_EQ(check.artifact, audio_file().string());
    }
}

TEST_F(MediaChecks, NoFfmpegFailsTheMicrophoneAndSkipsTheCamera) {
    // An empty PATH means no ffmpeg can be spawned; the fixture's PATH comes back when this guard
    // goes out of scope.
    ScopedEnv empty("PATH", std::string(""));
    const Check mic = audio();
    EXPECT_EQ(mic.status, CheckStatus::Failed);
    EXPECT_EQ(details(mic), R"x({"error":"spawn ffmpeg: No such file or directory (os error 2)"})x");
    EXPECT_EQ(mic.artifact, audio_file().string());
    // The camera check treats a spawn failure as a skip with the reason attached, not as a
    // failure, and names no artifact.
    const Check cam = camera();
    EXPECT_EQ(cam.status, CheckStatus::Skipped);
    EXPECT_EQ(details(cam), R"x({"error":"spawn ffmpeg: No such file or directory (os error 2)","reason":)x"
                            R"("standalone V4L2 camera probe failed; app-hosted camera overlay validation owns )"
                            R"(camera coverage"})");
    EXPECT_EQ(cam.artifact, std::nullopt);
}

TEST_F(MediaChecks, ListingWithoutCameraFails) {
    // The listing prints only its header and exits 1. With no device found, the camera check fails
    // and keeps both output streams. The single logged call shows it never attempts a grab.
    ffmpeg(R"(echo 'Auto-detected sources for video4linux2,v4l2:'; echo note >&2; exit 1)");
    const Check check = camera();
    EXPECT_EQ(check.name, "camera_frame");
    EXPECT_EQ(check.status, CheckStatus::Failed);
    EXPECT_EQ(details(check), R"({"error":"no V4L2 video device found","ffmpeg_stderr":"note\n",)"
                              R"("ffmpeg_stdout":"Auto-detected sources for video4linux2,v4l2:\n"})");
    EXPECT_EQ(check.artifact, std::nullopt);
    EXPECT_EQ(args_log(), "-hide_banner|-sources|v4l2|\n");
}

// A listing that names /dev/video3, then the grab's outcome.
TEST_F(MediaChecks, CameraGrab) {
    struct Case {
        const char* name;
        std::string grab;
        CheckStatus status;
        std::string details;  // with FRAME for the frame's path
        bool artifact;
    };
    const std::string reason =
        R"("reason":"standalone V4L2 camera probe failed; app-hosted camera overlay validation owns camera coverage")";
    // A refused or killed grab is a skip that keeps the frame path in details but sets no
    // artifact, and a signal leaves status_code null. A grab that exits 0 goes on to the file
    // checks, with the same 1024-byte floor as the audio file.
    const Case cases[] = {
        {"grab refused", "echo busy >&2; exit 1", CheckStatus::Skipped,
         R"({"artifact":"FRAME","device_index":"3","error":"ffmpeg camera frame capture failed",)" + reason +
             R"(,"status_code":1,"stderr":"busy\n","timed_out":false})",
         false},
        {"grab killed by a signal", "kill -KILL $$", CheckStatus::Skipped,
         R"({"artifact":"FRAME","device_index":"3","error":"ffmpeg camera frame capture failed",)" + reason +
             R"(,"status_code":null,"stderr":"","timed_out":false})",
         false},
        {"no frame written", "exit 0", CheckStatus::Failed,
         R"x({"error":"stat camera frame: No such file or directory (os error 2)"})x", true},
        {"1024 bytes", "head -c 1024 /dev/zero > \"$out\"", CheckStatus::Failed,
         R"({"error":"camera frame artifact is too small","size_bytes":1024})", true},
        {"1025 bytes", "head -c 1025 /dev/zero > \"$out\"", CheckStatus::Passed,
         R"({"device_index":"3","note":"This verifies Linux camera device capture via V4L2. It does not yet verify )"
         R"(Mivor's WebView camera overlay compositing.","path":"FRAME","size_bytes":1025})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(base::write_file_atomic(frame_file(), std::string(50'000, 'f')));
        // $2 is -sources only for the listing call, so the fake answers that call with /dev/video3
        // and runs the row's grab body for any other. The check reports device index 3, taken from
        // that path.
        ffmpeg(std::string(R"(if [ "$2" = -sources ]; then echo '* /dev/video3 [Cam] (video)'; exit 0; fi
)") + c.grab);
        const Check check = camera();
        EXPECT_EQ(check.status, c.status);
        std::string want = c.details;
        // Only the first FRAME is replaced; each row names it at most once.
        if (const auto at = want.find("FRAME"); at != std::string::npos) want.replace(at, 5, frame_file().string());
        EXPECT_EQ(details(check), want);
        EXPECT_EQ(check.artifact.has_value(), c.artifact);
        // The earlier run's frame is gone either way.
        if (c.status == CheckStatus::Skipped) {
            EXPECT_FALSE(fs::exists(frame_file()));
        }
    }
    // The grab reads one frame at 640x480 and 30 fps from the listed device.
    EXPECT_NE(args_log().find("-hide_banner|-y|-f|v4l2|-framerate|30|-video_size|640x480|-i|/dev/video3|-frames:v|1|"
                              "file:" + frame_file().string() + "|\n"),
              std::string::npos)
        << args_log();
}

TEST_F(MediaChecks, UnknownCameraSettingFails) {
    // An unrecognised camera name fails the check with an error naming the environment variable
    // and the value given.
    inputs_ = validation::platform_media_inputs("webcam");
    const Check check = camera();
    EXPECT_EQ(check.status, CheckStatus::Failed);
    EXPECT_TRUE(details(check).starts_with(R"({"error":"MIVOR_PROOFSHOT_CAMERA: unknown camera \"webcam\")"))
        << details(check);
}

}  // namespace
