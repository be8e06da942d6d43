/*
 * Measures a file's audio peak and, when it lies in the quiet band, exports it again with a makeup
 * gain. For a recording, level_of sorts the measured peak, and only Quiet leads to a compressed
 * sibling <name>.repaired.mp4, whose size is then read. For extracted audio, the file's folder is
 * held open first; the boosted sibling is exported, checked for a readable duration and renamed
 * over the original inside that folder. Both paths take the gain from makeup_gain_for and report
 * peak and gain through decibels.
 */
#include "video/quiet_audio_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/files.h"
#include "video/compress_macos/compress_to_mp4.h"
#include "video/derived_path.h"
#include "video/extract_audio_macos/extract_to_m4a.h"
#include "video/segment_macos/readable_duration.h"

namespace video {
namespace {

// The gain for a measured file, none when it needs none.
base::Result<std::optional<float>> needed_gain(const std::filesystem::path& path, const RepairEnv& env) {
    // Answers the measured peak itself, not a gain, and only when it lies in the quiet band; a
    // file with no audio also gives none.
    auto peak = audio_repair_macos::measure_peak(path, env.open_reader);
    if (!peak) return std::unexpected(peak.error());
    if (!*peak || !in_quiet_band(**peak)) return std::optional<float>();
    return std::optional<float>(**peak);
}

}  // namespace

bool in_quiet_band(float peak) {
    return std::isfinite(peak) && peak > 0.001f && peak < 0.1f;
}

float makeup_gain_for(float peak) {
    // Peak 0.05 gives 0.5 / 0.05 = 10; peak 0.002 would give 250, so it is capped at 20 and the
    // peak only reaches 0.04.
    return std::min(0.5f / peak, 20.0f);
}

AudioLevel level_of(std::optional<float> peak) {
    if (!peak) return AudioLevel::None;
    if (in_quiet_band(*peak)) return AudioLevel::Quiet;
    // Outside the band, a peak of 0.1 or more is loud enough; anything else is Silent, including
    // NaN and peaks at or below 0.001.
    return *peak >= 0.1f ? AudioLevel::LoudEnough : AudioLevel::Silent;
}

float decibels(float x) {
    // The floor keeps log10 away from zero and negatives; it yields -120 dB. Peak 0.05 gives about
    // -26 dBFS, and gain 10 gives 20 dB.
    return 20.0f * std::log10(std::max(x, 0.000001f));
}

base::Result<QuietAudioCheck> repair_quiet_recording_audio(const MediaInput& input,
                                                           const ProgressCallback& progress, const RepairEnv& env) {
    auto measured = audio_repair_macos::measure_peak(input.reads, env.open_reader);
    if (!measured) return std::unexpected(measured.error());
    const AudioLevel level = level_of(*measured);
    // None, Silent and LoudEnough return here, before anything is written.
    if (level != AudioLevel::Quiet) return QuietAudioCheck{level, std::nullopt};
    const float peak = **measured;
    const float gain = makeup_gain_for(peak);
    const auto destination = sibling_path(input.named, "repaired.mp4");
    // The export settings are copied, so the folder override never reaches the caller's env.
    ExportEnv exports = env.exports;
    if (input.folder) exports.folder = input.folder;
    if (auto done = compress_macos::compress_to_mp4_with_gain(input.reads, destination, true, progress, gain, exports);
        !done)
        return std::unexpected(done.error());
    struct stat info {};
    // With a held folder, the size is read by file name relative to it; without one, the full path
    // is read from the current directory. A link at that name is measured itself, not followed.
    const int measured_in = input.folder ? input.folder->get() : AT_FDCWD;
    const auto measured_name = input.folder ? destination.filename() : destination;
    if (::fstatat(measured_in, measured_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return base::fail("stat repaired recording: ", base::last_os_error());
    return QuietAudioCheck{level, QuietAudioRepair{destination, uint64_t(info.st_size), decibels(peak), decibels(gain)}};
}

base::Result<std::optional<float>> repair_quiet_extracted_audio(const std::filesystem::path& path,
                                                                const RepairEnv& env) {
    // The sound is read, boosted, checked and swapped in through one descriptor of its folder:
    // a folder swapped for a link meanwhile cannot lead the removal or the rename elsewhere.
    auto held = base::open_folder_of(path);
    if (!held) return base::fail("open the audio's folder: ", held.error());
    // The same path serves as both name and read path, and the held descriptor travels to the
    // export through input.folder.
    const MediaInput input(path, path, std::make_shared<const base::Fd>(std::move(*held)));
    const int folder = input.folder->get();
    const auto source = reached_path(input, path);
    auto peak = needed_gain(source, env);
    if (!peak) return std::unexpected(peak.error());
    if (!*peak) return std::optional<float>();
    const float gain = makeup_gain_for(**peak);
    const auto boosted = sibling_path(path, "boosted.m4a");
    ExportEnv exports = env.exports;
    exports.folder = input.folder;
    if (auto done = extract_audio_macos::extract_to_m4a_range_with_gain(source, boosted, std::nullopt, true, gain,
                                                                        exports);
        !done)
        return std::unexpected(done.error());
    // The boosted copy replaces the only audio there is: never with nothing.
    if (!segment_macos::readable_duration_seconds(reached_path(input, boosted))) {
        ::unlinkat(folder, boosted.filename().c_str(), 0);
        return base::fail("boosted audio is empty or unreadable");
    }
    // A rename within one folder replaces the original in one step, so readers see the old file or
    // the new one, never a partial one.
    if (::renameat(folder, boosted.filename().c_str(), folder, path.filename().c_str()) != 0)
        return base::fail("swap boosted audio into place: ", base::last_os_error());
    return std::optional<float>(decibels(gain));
}

}  // namespace video
