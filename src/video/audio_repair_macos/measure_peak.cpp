/*
 * Finds the largest absolute sample value in a file's audio. It reads the audio as PCM buffers
 * from a reader made by the given factory or, when that is empty, by the program's bound back-end.
 */
#include "video/audio_repair_macos/measure_peak.h"

#include <cmath>

#include "base/seam.h"
#include "base/utf8.h"
#include "video/media_backends.h"

namespace video::audio_repair_macos {

base::Result<std::optional<float>> measure_peak(const std::filesystem::path& path, const PcmReaderFactory& open_reader) {
    using platform::media::ReaderStatus;
    if (!base::utf8::is_valid(path.native())) return base::fail("audio path is not valid UTF-8");
    auto reader = base::call_seam(open_reader ? open_reader : media_backends().open_pcm_reader, "PCM-reader back-end",
                                  path);
    if (!reader) return base::fail("create asset reader: ", reader.error());
    // A file without audio tracks yields none rather than a peak of 0, so a silent track and a
    // missing track stay distinct.
    if ((*reader)->audio_tracks() == 0) return std::optional<float>();
    if (auto started = (*reader)->start(); !started)
        return base::fail("start PCM read: ", started.error().empty() ? "unknown error" : started.error());
    // With no buffers, or only zero samples, the result stays 0.
    float peak = 0;
    while (auto pcm = (*reader)->next()) {
        // fmax ignores a not-a-number sample.
        for (float sample : pcm->samples) peak = std::fmax(peak, std::fabs(sample));
    }
    const ReaderStatus status = (*reader)->status();
    if (status == ReaderStatus::Completed) return std::optional<float>(peak);
    // A read that stops without completing is a failure even after some buffers were read, so a
    // partial peak is never returned; without an error text, the status number is reported.
    return base::fail("PCM read did not complete: ",
                      (*reader)->error_description().value_or("status AVAssetReaderStatus(" +
                                                              std::to_string(int(status)) + ")"));
}

}  // namespace video::audio_repair_macos
