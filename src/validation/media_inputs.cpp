/*
 * Turns a camera setting and ffmpeg's device listings into ffmpeg input arguments. Each camera
 * backend is a function-local static record that pairs listing arguments, a parser that picks a
 * device out of the listing, and a builder of grab arguments. platform_media_inputs chooses
 * between the V4L2 and test-pattern records from the setting, and the env form reads that setting
 * from the process environment. The two parsers share lines_of and bracketed_digits, which return
 * views into the caller's listing, so that text must outlive them.
 */
#include "validation/media_inputs.h"

#include <cstdlib>

namespace validation {
namespace {

bool all_digits(std::string_view text) {
    // An empty text is not digits, so "[]" or a bare "/dev/video" never yields a device.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The listing's lines: split at line feeds, a carriage return before one
// belongs to the break, and nothing after a final line feed is a line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a carriage return right before a line feed is dropped: "a\r\nb" gives "a" and "b",
        // while a "\r" ending an unterminated last line stays; "a\n" gives just "a".
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> bracketed_digits(std::string_view line) {
    size_t from = 0;
    while (true) {
        // Bracket pairs are tried left to right: in "[x] [12] cam" the first pair holds "x", so
        // the scan moves past its "]" and returns "12"; a "[" with no later "]" ends the search
        // with none.
        const size_t open = line.find('[', from);
        if (open == std::string_view::npos) return std::nullopt;
        const size_t close = line.find(']', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inside = line.substr(open + 1, close - open - 1);
        if (all_digits(inside)) return std::string(inside);
        from = close + 1;
    }
}

std::vector<std::string> v4l2_grab_input(const std::string& device) {
    return {"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i", "/dev/video" + device};
}

std::vector<std::string> test_pattern_grab_input(const std::string&) {
    return {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=30"};
}

std::vector<std::string> avfoundation_grab_input(const std::string& device) {
    return {"-f", "avfoundation", "-framerate", "30", "-video_size", "640x480", "-i", device + ":none"};
}

}  // namespace

std::optional<std::string> avfoundation_video_device(std::string_view listing) {
    bool in_video = false;
    for (std::string_view line : lines_of(listing)) {
        // A heading line only switches state and is never searched for an index itself, so indices
        // are taken only from lines after the video heading and before the audio heading.
        if (line.find("AVFoundation video devices") != std::string_view::npos) {
            in_video = true;
        } else if (line.find("AVFoundation audio devices") != std::string_view::npos) {
            in_video = false;
        } else if (in_video) {
            if (auto index = bracketed_digits(line)) return index;
        }
    }
    return std::nullopt;
}

std::optional<std::string> v4l2_video_device(std::string_view listing) {
    constexpr std::string_view kPrefix = "/dev/video";
    for (std::string_view line : lines_of(listing)) {
        // Leading "*", blanks and tabs are skipped, so "* /dev/video2 [Cam]" gives "2";
        // "/dev/video0a" is passed over because the text up to the first blank or tab must be all
        // digits, and later lines are still tried.
        const size_t start = line.find_first_not_of("* \t");
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        if (!line.starts_with(kPrefix)) continue;
        line.remove_prefix(kPrefix.size());
        const std::string_view number = line.substr(0, line.find_first_of(" \t"));
        if (all_digits(number)) return std::string(number);
    }
    return std::nullopt;
}

std::vector<std::string> pulse_default_microphone() { return {"-f", "pulse", "-i", "default"}; }

std::vector<std::string> avfoundation_first_microphone() { return {"-f", "avfoundation", "-i", ":0"}; }

const CameraBackend& v4l2_cameras() {
    // Built on the first call and kept for the program's life, so the returned reference never
    // dangles.
    static const CameraBackend backend{
        .input_name = "V4L2",
        .platform = "Linux",
        .listing_args = {"-hide_banner", "-sources", "v4l2"},
        .listing_on_stdout = true,
        .find_device = v4l2_video_device,
        .grab_input = v4l2_grab_input,
    };
    return backend;
}

const CameraBackend& test_pattern_camera() {
    static const CameraBackend backend{
        .input_name = "test pattern",
        .platform = "Linux",
        .fixed_device = "testsrc",
        .grab_input = test_pattern_grab_input,
    };
    return backend;
}

const CameraBackend& avfoundation_cameras() {
    static const CameraBackend backend{
        .input_name = "AVFoundation",
        .platform = "macOS",
        .listing_args = {"-hide_banner", "-f", "avfoundation", "-list_devices", "true", "-i", ""},
        .listing_on_stdout = false,
        .find_device = avfoundation_video_device,
        .grab_input = avfoundation_grab_input,
    };
    return backend;
}

MediaInputs platform_media_inputs(std::optional<std::string_view> camera_setting) {
    // V4L2 stays unless the setting is present and non-empty. The compare is exact, so "TESTSRC"
    // is unknown. An unknown value is stored as a failure in camera rather than failing the call,
    // so the microphone arguments are still returned.
    MediaInputs inputs{.microphone = pulse_default_microphone(), .camera = v4l2_cameras()};
    if (!camera_setting || camera_setting->empty()) return inputs;
    if (*camera_setting == "testsrc")
        inputs.camera = test_pattern_camera();
    else
        inputs.camera = base::fail(kCameraSettingVariable, ": unknown camera \"", *camera_setting,
                                   "\" (set testsrc for the test pattern, or leave it unset to use "
                                   "a V4L2 camera)");
    return inputs;
}

MediaInputs platform_media_inputs_from_env() {
    const char* value = std::getenv(kCameraSettingVariable);
    // An unset variable becomes none; a set but empty one passes as an empty view, which
    // platform_media_inputs treats the same way.
    return platform_media_inputs(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace validation
