/*
 * Holds the process-wide recorder settings in one guarded value, built from default_environment on
 * first use. environment copies it under the guard, and set_environment swaps in a replacement and
 * returns the previous value, which is the pair of operations ScopedEnvironment is built on.
 */
#include "audio_only/macos/environment.h"

#include "base/guarded.h"
#include "commands/app_dirs.h"
#include "video/macos/system_info.h"
#include "video/segment_macos/readable_duration.h"

namespace audio_only::macos {
namespace {

base::Guarded<Environment>& current() {
    static base::Guarded<Environment> settings(default_environment());
    return settings;
}

}  // namespace

Environment default_environment() {
    return Environment{
        .major_version = video::macos::macos_major_version,
        .app_data_dir = commands::app_data_dir,
        .playable_seconds = video::segment_macos::readable_duration_seconds,
    };
}

Environment environment() {
    return current().with([](const Environment& e) { return e; });
}

Environment set_environment(Environment environment) {
    return current().with([&](Environment& e) { return std::exchange(e, std::move(environment)); });
}

}  // namespace audio_only::macos
