// Short movies made by the ffmpeg command line at test time: a test pattern
// and any number of audio tracks given as expressions of t, so tests know
// each track's exact peak.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace testing_media {

// "A*sin(2*PI*F*t)": peak A (nearly exactly at 48 kHz for whole-kHz F).
std::string sine(double frequency, double amplitude);
// A square wave between -A and A: every sample's magnitude is exactly A.
std::string square(double frequency, double amplitude);

struct FixtureSpec {
    double seconds = 2;
    int width = 320;   // 0: no video track
    int height = 240;
    int fps = 30;
    int key_interval = 30;                 // frames between key frames
    std::vector<std::string> audio;        // one track per expression, 48 kHz
    int audio_channels = 1;
    std::string audio_codec = "aac";       // "pcm_f32le" keeps samples exact
    std::vector<std::string> extra_args;   // before the output (e.g. metadata)
    int rotation = 0;                      // display rotation a viewer applies, in degrees
    bool fragmented = false;               // an empty index, samples in fragments (at key frames)
};

// Writes the movie (the container follows the extension). The error is ffmpeg's.
base::Status make_fixture(const std::filesystem::path& out, const FixtureSpec& spec);

// A fragmented movie (FixtureSpec.fragmented) whose fragments were lost:
// everything from the first top-level "moof" box on is overwritten with
// zeros, the file keeping its size. Its header still promises every track.
base::Status damage_fragments(const std::filesystem::path& movie);

// The first picture as ffmpeg shows it (rotation applied).
base::Result<platform::image::RgbaImage> first_picture(const std::filesystem::path& movie);

// The largest absolute sample of every audio track together, as ffmpeg
// decodes them to float.
base::Result<float> decoded_peak(const std::filesystem::path& movie);

}  // namespace testing_media
