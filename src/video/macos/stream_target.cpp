#include "video/macos/stream_target.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "platform/capture/shareable_content.h"
#include "platform/capture/window_lookup.h"
#include "video/macos/system_info.h"

namespace video::macos {
namespace {

namespace cap = platform::capture;

constexpr uint32_t kMicrophoneFromVersion = 15;

// The display whose frame holds the point (left and top edges inside, right and bottom
// outside); the first display when none does. There is at least one display.
const ContentDisplay& display_holding(const std::vector<ContentDisplay>& displays, double cx, double cy) {
    for (const auto& d : displays)
        if (d.x <= cx && cx < d.x + d.width && d.y <= cy && cy < d.y + d.height) return d;
    return displays.front();
}

// Pixels per point: the reported width over the frame's width; 1 without a frame width.
double scale_of(const ContentDisplay& d) { return d.width > 0 ? double(d.pixel_width) / d.width : 1.0; }

uint32_t pixels(double size) { return std::max<uint32_t>(base::round_to_u32(size), 1); }

StreamTarget fullscreen_target(const VideoScope::Fullscreen& f, const std::vector<ContentDisplay>& displays) {
    const ContentDisplay* display = &displays.front();
    if (f.display_id)
        for (const auto& d : displays)
            if (d.id == *f.display_id) {
                display = &d;
                break;
            }
    return StreamTarget{
        .filter = {cap::StreamFilter::Display{display->id}},
        .width = std::max<uint32_t>(display->pixel_width, 1),
        .height = std::max<uint32_t>(display->pixel_height, 1),
    };
}

StreamTarget region_target(const VideoScope::Region& r, const std::vector<ContentDisplay>& displays) {
    const double x = r.x, y = r.y, w = r.w, h = r.h;
    const ContentDisplay& d = display_holding(displays, x + w / 2, y + h / 2);
    const double s = scale_of(d);
    const double W = d.pixel_width, H = d.pixel_height;
    const double sx = std::clamp(s * (x - d.x), 0.0, std::max(W - 1, 0.0));
    const double sy = std::clamp(s * (y - d.y), 0.0, std::max(H - 1, 0.0));
    const double sw = std::max(std::min(s * w, W - sx), 1.0);
    const double sh = std::max(std::min(s * h, H - sy), 1.0);
    return StreamTarget{
        .filter = {cap::StreamFilter::Display{d.id}},
        .width = pixels(sw),
        .height = pixels(sh),
        .source_rect = cap::SourceRect{sx, sy, sw, sh},
    };
}

base::Result<StreamTarget> window_target(const VideoScope::Window& w, const ShareableContent& content) {
    const auto it = std::find_if(content.windows.begin(), content.windows.end(),
                                 [&](const ContentWindow& c) { return c.id == w.window_id; });
    if (it == content.windows.end()) return base::fail("window ", std::to_string(w.window_id), " not found");
    const ContentDisplay& d = display_holding(content.displays, it->x + it->width / 2, it->y + it->height / 2);
    const double s = scale_of(d);
    return StreamTarget{
        .filter = {cap::StreamFilter::Window{w.window_id}},
        .width = pixels(s * it->width),
        .height = pixels(s * it->height),
        .shows_cursor = false,
    };
}

base::Status configure_microphone(const RecordingAudioOptions& options, cap::StreamConfiguration& config) {
    if (const auto version = macos_major_version(); version && *version < kMicrophoneFromVersion)
        return base::fail("configure ScreenCaptureKit microphone capture: microphone capture needs capability level ",
                          std::to_string(kMicrophoneFromVersion), ", this system reports ", std::to_string(*version));
    config.captures_microphone = true;
    if (options.mic_device_id && !options.mic_device_id->empty())
        config.microphone_id = screen_capture_kit_microphone_id(*options.mic_device_id);
    return {};
}

}  // namespace

base::Result<StreamTarget> stream_target(const VideoScope& scope, const ShareableContent& content) {
    if (content.displays.empty()) return base::fail("No display is available for recording");
    if (const auto* f = std::get_if<VideoScope::Fullscreen>(&scope.target)) return fullscreen_target(*f, content.displays);
    if (const auto* r = std::get_if<VideoScope::Region>(&scope.target)) return region_target(*r, content.displays);
    return window_target(std::get<VideoScope::Window>(scope.target), content);
}

base::Result<ShareableContent> shareable_content(const VideoScope& scope) {
    auto failure = [](const std::string& text) {
        if (text.find("declined TCCs") != std::string::npos || text.find("NoShareableContent") != std::string::npos)
            return base::fail(kPermissionRequired);
        return base::fail("ScreenCaptureKit shareable content: ", text);
    };
    ShareableContent content;
    auto displays = cap::displays();
    if (!displays) return failure(displays.error());
    for (const auto& d : *displays)
        content.displays.push_back(ContentDisplay{d.id, double(d.x), double(d.y), double(d.width), double(d.height),
                                                  d.pixel_width, d.pixel_height});
    if (const auto* w = std::get_if<VideoScope::Window>(&scope.target)) {
        auto found = cap::find_window(w->window_id);
        if (!found) return failure(found.error());
        if (const auto& f = *found)
            content.windows.push_back(
                ContentWindow{f->id, double(f->x), double(f->y), double(f->width), double(f->height)});
    }
    return content;
}

base::Result<cap::StreamConfiguration> stream_configuration(const StreamTarget& target,
                                                            const RecordingAudioOptions& options) {
    cap::StreamConfiguration config{
        .width = target.width,
        .height = target.height,
        .source_rect = target.source_rect,
        .shows_cursor = target.shows_cursor,
        .captures_audio = options.computer,
        .sample_rate = 48'000,
        .channel_count = 2,
        .minimum_frame_interval = std::chrono::nanoseconds(1'000'000'000 / 60),
        .queue_depth = 6,
    };
    if (options.microphone)
        if (auto ok = configure_microphone(options, config); !ok) return std::unexpected(ok.error());
    return config;
}

}  // namespace video::macos
