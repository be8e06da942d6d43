// Where the validators' ffmpeg runs take their live inputs from: the machine's
// microphone and camera. Each way of reaching a device is one small record of
// ffmpeg arguments, so a check stays the same whatever input serves it:
// - the microphone is the audio server's default source (PipeWire through its
//   PulseAudio interface);
// - cameras are the V4L2 capture devices ffmpeg finds under /dev, or, when
//   MIVOR_PROOFSHOT_CAMERA names one, ffmpeg's test pattern (for machines
//   without a camera, such as CI).
// The AVFoundation forms (device listing and its parser) are kept for macOS
// builds and are not used here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace validation {

// The setting that picks the camera: unset or empty lists V4L2 devices,
// "testsrc" uses the test pattern.
inline constexpr const char* kCameraSettingVariable = "MIVOR_PROOFSHOT_CAMERA";

// One way of reaching a camera through ffmpeg.
struct CameraBackend {
    std::string input_name;  // "V4L2", "AVFoundation", "test pattern"
    std::string platform;    // the system it serves, as the check's note names it
    // How the devices are listed (ffmpeg arguments), where the listing is
    // printed and how the device to use is found in it. Without listing
    // arguments the backend has exactly one device, `fixed_device`.
    std::vector<std::string> listing_args;
    bool listing_on_stdout = false;
    std::optional<std::string> (*find_device)(std::string_view listing) = nullptr;
    std::string fixed_device;
    // The ffmpeg input arguments ("-f" … "-i" …) that open `device` for one
    // 640x480 frame at 30 frames per second.
    std::vector<std::string> (*grab_input)(const std::string& device) = nullptr;
};

// The inputs a validator run records from.
struct MediaInputs {
    std::vector<std::string> microphone;  // ffmpeg input arguments
    base::Result<CameraBackend> camera;   // or why the camera setting cannot be used
};

// This machine's inputs: the default audio source, and the camera the setting
// (the value of kCameraSettingVariable, none when unset) picks.
MediaInputs platform_media_inputs(std::optional<std::string_view> camera_setting);
MediaInputs platform_media_inputs_from_env();

std::vector<std::string> pulse_default_microphone();
std::vector<std::string> avfoundation_first_microphone();

const CameraBackend& v4l2_cameras();
const CameraBackend& test_pattern_camera();
const CameraBackend& avfoundation_cameras();

// The first device index in ffmpeg's AVFoundation device listing: the digits in
// the first bracket pair that holds only digits, on a line between the
// "AVFoundation video devices" heading and the "AVFoundation audio devices" one.
std::optional<std::string> avfoundation_video_device(std::string_view listing);

// The number N of the first "/dev/videoN" entry in ffmpeg's V4L2 source listing
// ("  /dev/video0 [Integrated Camera] (video)", "* " marking the default).
std::optional<std::string> v4l2_video_device(std::string_view listing);

}  // namespace validation
