/*
 * Checks how the camera settings are chosen and how device listings are read. Each ListingCase
 * pairs a device-listing text with the index that avfoundation_video_device or v4l2_video_device
 * should pick from it, and SCOPED_TRACE labels each failure with the case name.
 * platform_media_inputs is then tested with an unset value, an empty value, the test-pattern value
 * and an unknown value. Last, the exact ffmpeg arguments that each camera kind's grab_input
 * produces are compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "validation/media_inputs.h"

namespace {

using validation::avfoundation_video_device;
using validation::v4l2_video_device;

// name only labels the trace; a device of nullopt means the listing must yield no device.
struct ListingCase {
    const char* name;
    const char* listing;
    std::optional<std::string> device;
};

// The expected index is the digits of the first bracket pair holding only digits, on a line after
// a video heading and before an audio heading. In "[] [a] [12]" the empty and lettered pairs are
// passed over, so "12" is picked.
const ListingCase kAvfoundationCases[] = {
    {"first video device wins",
     "[AVFoundation indev @ 0x1] AVFoundation video devices:\n"
     "[AVFoundation indev @ 0x1] [2] FaceTime HD Camera\n"
     "[AVFoundation indev @ 0x1] [0] Capture screen 0\n"
     "[AVFoundation indev @ 0x1] AVFoundation audio devices:\n"
     "[AVFoundation indev @ 0x1] [0] MacBook Pro Microphone\n",
     "2"},
    {"digits after a bracket pair of other characters",
     "AVFoundation video devices:\r\n[x1] [7] Camera\r\n", "7"},
    {"empty brackets are not an index", "AVFoundation video devices:\n[] [a] [12]\n", "12"},
    {"video heading followed by audio devices only",
     "AVFoundation video devices:\nAVFoundation audio devices:\n[AVFoundation indev @ 0x1] [0] Microphone\n",
     std::nullopt},
    {"no video heading", "[AVFoundation indev @ 0x1] [0] Camera\n", std::nullopt},
    {"the heading line itself is not searched", "[1] AVFoundation video devices:\n", std::nullopt},
    {"a later video heading opens the section again",
     "AVFoundation video devices:\nAVFoundation audio devices:\n[0] Mic\nAVFoundation video devices:\n[4] Cam", "4"},
    {"unclosed bracket", "AVFoundation video devices:\n[3 Camera\n", std::nullopt},
    {"empty listing", "", std::nullopt},
};

TEST(CameraListing, AvfoundationBracketParser) {
    for (const auto& c : kAvfoundationCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(avfoundation_video_device(c.listing), c.device);
    }
}

// The expected index is the digits after "/dev/video" on the first listed source, whether or not
// it is starred. "/dev/video4" listed before "/dev/video1" gives "4", and "/dev/radio0" is
// skipped.
const ListingCase kV4l2Cases[] = {
    {"default device marked",
     "Auto-detected sources for video4linux2,v4l2:\n"
     "* /dev/video0 [Integrated Camera: Integrated C] (video)\n"
     "  /dev/video2 [USB Camera] (video)\n",
     "0"},
    {"first listed wins over a smaller number",
     "Auto-detected sources for video4linux2,v4l2:\n  /dev/video4 [A] (video)\n  /dev/video1 [B] (video)\n", "4"},
    {"no sources", "Auto-detected sources for video4linux2,v4l2:\n", std::nullopt},
    {"other v4l nodes are passed over",
     "Auto-detected sources for video4linux2,v4l2:\n  /dev/radio0 [R] (video)\n  /dev/video10 [C] (video)\n", "10"},
    {"a name that only begins like a device", "  /dev/videoX [C] (video)\n  /dev/video [D]\n", std::nullopt},
    {"crlf line ends", "* /dev/video3 [C] (video)\r\n", "3"},
    {"empty listing", "", std::nullopt},
};

TEST(CameraListing, V4l2SourceParser) {
    for (const auto& c : kV4l2Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v4l2_video_device(c.listing), c.device);
    }
}

// Both an unset and an empty setting give the V4L2 camera with the default PulseAudio microphone.
// Any value other than "testsrc" is an error that quotes it.
TEST(MediaInputs, CameraSetting) {
    auto devices = validation::platform_media_inputs(std::nullopt);
    ASSERT_TRUE(devices.camera.has_value());
    EXPECT_EQ(devices.camera->input_name, "V4L2");
    EXPECT_EQ(devices.microphone, (std::vector<std::string>{"-f", "pulse", "-i", "default"}));
    EXPECT_EQ(validation::platform_media_inputs("").camera->input_name, "V4L2");

    // The test pattern has no listing step, so grab_input is fed its fixed_device.
    auto pattern = validation::platform_media_inputs("testsrc");
    ASSERT_TRUE(pattern.camera.has_value());
    EXPECT_TRUE(pattern.camera->listing_args.empty());
    EXPECT_EQ(pattern.camera->grab_input(pattern.camera->fixed_device),
              (std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=640x480:rate=30"}));

    auto unknown = validation::platform_media_inputs("/dev/video9");
    ASSERT_FALSE(unknown.camera.has_value());
    EXPECT_EQ(unknown.camera.error(),
              "MIVOR_PROOFSHOT_CAMERA: unknown camera \"/dev/video9\" (set testsrc for the test pattern, or leave "
              "it unset to use a V4L2 camera)");
}

// Both kinds ask for 30 fps at 640x480. V4L2 turns index "2" into /dev/video2, and AVFoundation
// turns "0" into "0:none", meaning video device 0 and no audio.
TEST(MediaInputs, GrabInputs) {
    EXPECT_EQ(validation::v4l2_cameras().grab_input("2"),
              (std::vector<std::string>{"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i",
                                        "/dev/video2"}));
    EXPECT_EQ(validation::avfoundation_cameras().grab_input("0"),
              (std::vector<std::string>{"-f", "avfoundation", "-framerate", "30", "-video_size", "640x480", "-i",
                                        "0:none"}));
}

}  // namespace
