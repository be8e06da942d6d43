/*
 * Keeps one process-wide MediaBackends behind a guard. Readers get a copy, and setting swaps in
 * new back-ends and returns the old ones so they can be restored.
 */
#include "video/media_backends.h"

#include <utility>

#include "base/guarded.h"

namespace video {
namespace {

base::Guarded<MediaBackends>& bound() {
    static base::Guarded<MediaBackends> backends;
    return backends;
}

}  // namespace

MediaBackends media_backends() {
    return bound().with([](const MediaBackends& b) { return b; });
}

MediaBackends set_media_backends(MediaBackends backends) {
    return bound().with([&](MediaBackends& b) { return std::exchange(b, std::move(backends)); });
}

}  // namespace video
