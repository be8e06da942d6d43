/*
 * Maps a recording scope onto a stream target among the displays and windows the capture layer
 * offers. stream_target rejects empty content first, then dispatches on the scope's variant. The
 * full-screen and region helpers rely on that check, since both read the display list without
 * testing it for emptiness. shareable_content turns capture-layer failures into messages, mapping
 * a refused access to kPermissionRequired.
 */
#include "video/macos/stream_target.h"

#include <algorithm>

#include "capture/macos/capture_error.h"
#include "capture/macos/geometry.h"

namespace video::macos {
namespace {

namespace cap = platform::capture;

StreamTarget fullscreen_target(const VideoScope::Fullscreen& f, const std::vector<cap::Display>& displays) {
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [&](const cap::Display& d) { return f.display_id && d.id == *f.display_id; });
    // An absent or unknown display id falls back to the first display; the list is non-empty
    // because stream_target checks it.
    const cap::Display& display = found != displays.end() ? *found : displays.front();
    return StreamTarget{
        .filter = {cap::StreamFilter::Display{display.id}},
        .width = std::max<uint32_t>(display.pixel_width, 1),
        .height = std::max<uint32_t>(display.pixel_height, 1),
    };
}

StreamTarget region_target(const VideoScope::Region& r, const std::vector<cap::Display>& displays) {
    const auto region = capture::macos::region_capture(displays, r.x, r.y, r.w, r.h);  // there are displays
    const auto& s = region->source;
    return StreamTarget{
        .filter = {cap::StreamFilter::Display{region->display->id}},
        .width = region->size.width,
        .height = region->size.height,
        .source_rect = cap::SourceRect{s.x, s.y, s.width, s.height},
    };
}

base::Result<StreamTarget> window_target(const VideoScope::Window& w, const ShareableContent& content) {
    const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                    [&](const cap::Window& c) { return c.id == w.window_id; });
    if (found == content.windows.end()) return base::fail("window ", std::to_string(w.window_id), " not found");
    // The frame size comes from the window's frame and the displays; the cursor is left out for
    // windows.
    const auto size = capture::macos::window_capture_size(content.displays, found->frame);
    return StreamTarget{
        .filter = {cap::StreamFilter::Window{w.window_id}},
        .width = size.width,
        .height = size.height,
        .shows_cursor = false,
    };
}

}  // namespace

base::Result<StreamTarget> stream_target(const VideoScope& scope, const ShareableContent& content) {
    if (content.displays.empty()) return base::fail("No display is available for recording");
    if (const auto* f = std::get_if<VideoScope::Fullscreen>(&scope.target)) return fullscreen_target(*f, content.displays);
    if (const auto* r = std::get_if<VideoScope::Region>(&scope.target)) return region_target(*r, content.displays);
    // Any target that is neither full screen nor a region is read as a window.
    return window_target(std::get<VideoScope::Window>(scope.target), content);
}

base::Result<ShareableContent> shareable_content() {
    auto content = cap::shareable_content();
    if (content) return content;
    // The capture layer's classifier tells a refused access from other failures.
    const auto classified = capture::macos::classify_sck_err("shareable content", content.error());
    // Only a refused access gets the fixed sentence; every other failure keeps the classifier's
    // message.
    if (classified.kind == capture::macos::CaptureError::Kind::PermissionDenied) return base::fail(kPermissionRequired);
    return base::fail(classified.message);
}

}  // namespace video::macos
