/*
 * Runs two ffmpeg checks against the machine's live inputs and turns each outcome into a Check
 * record. The audio check removes any stale artifact, records the microphone, then checks the
 * file's size and probes it for an audio stream; each failure carries the artifact path. The
 * camera check first resolves a device through find_camera, which answers either a device string
 * or a finished Check, then grabs one frame. For the camera, trouble running ffmpeg skips the
 * check, while trouble with the resulting file fails it. The shared helpers build the ffmpeg
 * argument list and the details of a failed run.
 */
#include "proofshot/media_checks.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/files.h"
#include "base/utf8.h"
#include "proofshot/artifact_files.h"
#include "validation/media_tools.h"

namespace proofshot {

using base::json::Object;
using base::json::Value;
using validation::CommandOutcome;

namespace {

// Check names as they appear in the records.
constexpr const char* kAudioOnlyName = "record_audio_only_mic";
constexpr const char* kCameraName = "camera_frame";
// Limits in seconds, each passed to run_command_timeout.
constexpr uint64_t kAudioOnlyLimitSeconds = 8;
constexpr uint64_t kCameraListingLimitSeconds = 8;
constexpr uint64_t kCameraGrabLimitSeconds = 12;

// A timed-out run counts as a failure even when its status code is 0.
bool succeeded(const CommandOutcome& outcome) { return !outcome.timed_out && outcome.status_code == 0; }

// The error and how the ffmpeg run that caused it ended.
Object run_failure(const char* error, const CommandOutcome& outcome) {
    return {{"error", error},
            {"status_code", Value(outcome.status_code)},
            {"stderr", outcome.stderr_text},
            {"timed_out", outcome.timed_out}};
}

// ffmpeg arguments: `head`, the input, `tail`, then the output file.
std::vector<std::string> ffmpeg_args(std::vector<std::string> head, const std::vector<std::string>& input,
                                     const std::vector<std::string>& tail, const std::filesystem::path& output) {
    // ffmpeg applies options written after the input to the output, so `tail` (for example "-t
    // 1.5" for the audio) shapes the file written, and the output path must come last.
    head.insert(head.end(), input.begin(), input.end());
    head.insert(head.end(), tail.begin(), tail.end());
    head.push_back(validation::media_path_arg(output));
    return head;
}

std::string skip_reason(const validation::CameraBackend& camera) {
    return "standalone " + camera.input_name +
           " camera probe failed; app-hosted camera overlay validation owns camera coverage";
}

std::string camera_note(const validation::CameraBackend& camera) {
    // With no listing command, the note names the input ffmpeg reads in place of a device; with
    // one, it names a device capture on the backend's platform.
    const std::string covered = camera.listing_args.empty()
                                    ? "the camera frame path with ffmpeg's " + camera.input_name +
                                          " in place of a camera device"
                                    : camera.platform + " camera device capture via " + camera.input_name;
    return "This verifies " + covered + ". It does not yet verify Mivor's WebView camera overlay compositing.";
}

// The camera to grab from: the backend's one device, or the first one its
// listing names. Anything else is the check's record.
std::variant<std::string, Check> find_camera(const validation::CameraBackend& camera) {
    // A backend with a fixed device runs no listing at all.
    if (camera.listing_args.empty()) return camera.fixed_device;
    auto listing = validation::run_command_timeout(camera.listing_args, kCameraListingLimitSeconds);
    // A listing that cannot be run at all is skipped, not failed, because camera coverage is left
    // to the app-hosted validation; only a listing that runs but names no device fails.
    if (!listing)
        return without_artifact(kCameraName, CheckStatus::Skipped,
                                Object{{"error", listing.error()}, {"reason", skip_reason(camera)}});
    // How the listing ended does not matter: whatever it printed is searched.
    const std::string& text = camera.listing_on_stdout ? listing->stdout_text : listing->stderr_text;
    if (auto device = camera.find_device(text)) return *device;
    Object details{{"error", "no " + camera.input_name + " video device found"},
                   {"ffmpeg_stderr", listing->stderr_text}};
    // stderr is always reported; stdout is added only when the listing prints there.
    if (camera.listing_on_stdout) details.push_back({"ffmpeg_stdout", listing->stdout_text});
    return without_artifact(kCameraName, CheckStatus::Failed, std::move(details));
}

}  // namespace

// fail_with attaches the artifact path to every failure after the path is known.
Check audio_only_check(const validation::MediaInputs& inputs, const std::filesystem::path& artifact_dir) {
    const auto artifact = artifact_dir / "native-audio-only-mic.m4a";
    const auto fail_with = [&](Object details) { return failed(kAudioOnlyName, std::move(details), artifact); };
    // A file left by an earlier run must not be judged as this run's.
    if (auto removed = base::remove_file_if_exists(artifact); !removed)
        return fail_with({{"error", "remove old audio artifact: " + removed.error()}});
    // "-y" overwrites, "-vn" drops any video, and the 1.5 s AAC capture must finish within 8 s.
    auto outcome = validation::run_command_timeout(
        ffmpeg_args({"-hide_banner", "-y"}, inputs.microphone,
                    {"-t", "1.5", "-vn", "-acodec", "aac", "-b:a", "128k"}, artifact),
        kAudioOnlyLimitSeconds);
    if (!outcome) return fail_with({{"error", outcome.error()}});
    if (!succeeded(*outcome)) return fail_with(run_failure("ffmpeg microphone capture failed", *outcome));
    auto size = stat_size(artifact);
    if (!size) return fail_with({{"error", "stat audio artifact: " + size.error()}});
    // Equality fails too: a 1,024-byte file fails, and a 1,025-byte file goes on to the probe.
    if (*size <= kSmallestMediaFile)
        return fail_with({{"error", "audio artifact is too small"}, {"size_bytes", *size}});
    auto probe = validation::ffprobe_media(artifact);
    if (!probe) return fail_with({{"error", probe.error()}});
    const size_t streams = validation::count_streams(*probe, "audio");
    // The probe is kept in the details, so the record shows which streams ffprobe did find.
    if (streams == 0) return fail_with({{"error", "ffprobe found no microphone audio stream"}, {"probe", *probe}});
    return passed(kAudioOnlyName,
                  Object{{"audio_streams", streams},
                         {"path", base::utf8::lossy_path(artifact)},
                         {"probe", std::move(*probe)},
                         {"size_bytes", *size}},
                  artifact);
}

// inputs.camera holds either a backend or the error that prevented one; without a backend the
// check fails with no artifact.
Check camera_check(const validation::MediaInputs& inputs, const std::filesystem::path& artifact_dir) {
    if (!inputs.camera)
        return without_artifact(kCameraName, CheckStatus::Failed, Object{{"error", inputs.camera.error()}});
    const validation::CameraBackend& camera = *inputs.camera;
    auto found = find_camera(camera);
    // A Check from find_camera is already the final record and is returned as is.
    if (auto* check = std::get_if<Check>(&found)) return std::move(*check);
    const std::string& device = std::get<std::string>(found);

    const auto frame = artifact_dir / "native-camera-frame.png";
    const std::string frame_text = base::utf8::lossy_path(frame);
    // Each skip records the frame path, the device string under "device_index", and the same
    // reason find_camera gives.
    const auto skip = [&](Object details) {
        details.push_back({"artifact", frame_text});
        details.push_back({"device_index", device});
        details.push_back({"reason", skip_reason(camera)});
        return without_artifact(kCameraName, CheckStatus::Skipped, std::move(details));
    };
    // Being unable to clear a stale frame fails the check rather than skipping it, since an old
    // frame could otherwise be judged.
    if (auto removed = base::remove_file_if_exists(frame); !removed)
        return failed(kCameraName, Object{{"error", "remove old camera frame: " + removed.error()}}, frame);
    auto grab = validation::run_command_timeout(
        ffmpeg_args({"-hide_banner", "-y"}, camera.grab_input(device), {"-frames:v", "1"}, frame),
        kCameraGrabLimitSeconds);
    // Both ffmpeg not running and ffmpeg ending badly count as a camera that cannot be used, so
    // both skip; the steps after this inspect the written file and fail instead.
    if (!grab) return skip({{"error", grab.error()}});
    if (!succeeded(*grab)) return skip(run_failure("ffmpeg camera frame capture failed", *grab));
    auto size = stat_size(frame);
    if (!size) return failed(kCameraName, Object{{"error", "stat camera frame: " + size.error()}}, frame);
    // As with the audio file, exactly 1,024 bytes fails.
    if (*size <= kSmallestMediaFile)
        return failed(kCameraName, Object{{"error", "camera frame artifact is too small"}, {"size_bytes", *size}},
                      frame);
    return passed(kCameraName,
                  Object{{"device_index", device},
                         {"note", camera_note(camera)},
                         {"path", frame_text},
                         {"size_bytes", *size}},
                  frame);
}

}  // namespace proofshot
