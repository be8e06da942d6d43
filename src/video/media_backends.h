// The media back-ends post-processing runs on: export sessions and PCM readers. Empty until the
// program's main binds them (platform_bindings::bind_post_processing). An ExportEnv or a peak
// measurement whose own seam is empty (the usual case) uses these; tests hand in fakes there.
#pragma once

#include "base/scoped_setting.h"
#include "video/asset_export.h"
#include "video/audio_repair_macos/measure_peak.h"

namespace video {

struct MediaBackends {
    ExportSessionFactory make_export_session;
    audio_repair_macos::PcmReaderFactory open_pcm_reader;
};

// A copy of the bound back-ends; binding answers the previous ones. Thread-safe.
MediaBackends media_backends();
MediaBackends set_media_backends(MediaBackends backends);

using ScopedMediaBackends = base::ScopedSetting<MediaBackends, set_media_backends>;

}  // namespace video
