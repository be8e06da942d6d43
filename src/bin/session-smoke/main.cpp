// session-smoke: checks that this machine's desktop can be recorded. Lists the monitors of
// $DISPLAY and reads half a second from the default audio source.
//
//   display 556 "screen" frame 0,0 3840x1080 primary
//   audio source "mivor_mic": peak 0.000 over 0.5 s
//
// Exits 0 when both work, 1 with the reason on stderr when one does not.
#include <cstdio>
#include <string>

#include "audio/levels.h"
#include "base/result.h"
#include "platform/audio/source_reader.h"
#include "platform/capture/shareable_content.h"

namespace {

constexpr double kSeconds = 0.5;

base::Status run() {
    auto displays = platform::capture::displays();
    if (!displays) return base::fail("list displays: ", displays.error());
    if (displays->empty()) return base::fail("list displays: the display has no active monitor");
    for (const auto& d : *displays) {
        std::printf("display %u \"%s\" frame %d,%d %ux%u%s\n", d.id, d.name.c_str(), d.x, d.y,
                    d.width, d.height, d.primary ? " primary" : "");
    }

    auto source = platform::audio::default_source_name();
    if (!source) return base::fail("find default audio source: ", source.error());
    auto reader = platform::audio::SourceReader::open(*source);
    if (!reader) return std::unexpected(reader.error());
    auto samples = reader->read(kSeconds);
    if (!samples) return std::unexpected(samples.error());
    std::printf("audio source \"%s\": peak %.3f over %.1f s\n", source->c_str(),
                audio::peak(*samples), kSeconds);
    return {};
}

}  // namespace

int main() {
    if (auto ok = run(); !ok) {
        std::fprintf(stderr, "session-smoke: %s\n", ok.error().c_str());
        return 1;
    }
    return 0;
}
