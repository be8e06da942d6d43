// Quiet-audio repair: a recording whose peak lies in the quiet band
// (-60 to -20 dBFS, both excluded) is exported again with a makeup gain that
// lifts the peak to half of full scale, at most twentyfold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "video/derived_path.h"
#include "video/asset_export.h"
#include "video/audio_repair_macos/measure_peak.h"

namespace video {

// 0.001 < peak < 0.1, a finite number.
bool in_quiet_band(float peak);
// min(0.5 / peak, 20).
float makeup_gain_for(float peak);
// 20 * log10(max(x, 0.000001)).
float decibels(float x);

struct QuietAudioRepair {
    std::filesystem::path path;  // the repaired movie
    uint64_t size_bytes = 0;
    float peak_dbfs = 0;
    float gain_db = 0;
};

// What repairs are measured and exported with; tests substitute parts.
struct RepairEnv {
    audio_repair_macos::PcmReaderFactory open_reader;  // empty: the program's bound PCM readers
    ExportEnv exports;
};

// What the measurement found: no audio track, audio at or below -60 dBFS,
// audio in the quiet band, or audio loud enough as it is.
enum class AudioLevel { None, Silent, Quiet, LoudEnough };
AudioLevel level_of(std::optional<float> peak);

// The level found, and the repaired movie when the level was quiet.
struct QuietAudioCheck {
    AudioLevel level = AudioLevel::None;
    std::optional<QuietAudioRepair> repair;
};

// Re-encodes a quiet movie to <input>.repaired.mp4 with the gain (the
// compression export, so the result is MPEG-4). No repair without audio or
// outside the band; nothing is written then. Errors: the measurement's, the
// export's, "stat repaired recording: " + the system's text.
base::Result<QuietAudioCheck> repair_quiet_recording_audio(const MediaInput& input,
                                                           const ProgressCallback& progress, const RepairEnv& env = {});

// Boosts a quiet audio file in place (through <input>.boosted.m4a and a
// rename); answers the gain in dB, none when nothing was done. Errors: the
// measurement's, the export's, "swap boosted audio into place: " + the
// system's text (the file then keeps its former content).
base::Result<std::optional<float>> repair_quiet_extracted_audio(const std::filesystem::path& path,
                                                                const RepairEnv& env = {});

}  // namespace video
