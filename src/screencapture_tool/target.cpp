/*
 * Maps the request's target variant onto a VideoScope. Only a display number needs the live
 * display list, which is read on each call. A number n picks entry n−1, so -D 1 is the first
 * display. 0 and numbers past the list's end fail.
 */
#include "screencapture_tool/target.h"

#include "platform/capture/shareable_content.h"

namespace screencapture_tool {

base::Result<video::VideoScope> scope_of(const Request& request) {
    using video::VideoScope;
    if (const auto* region = std::get_if<VideoScope::Region>(&request.target)) return VideoScope{*region};
    if (const auto* window = std::get_if<VideoScope::Window>(&request.target)) return VideoScope{*window};
    if (const auto* number = std::get_if<uint32_t>(&request.target)) {
        auto displays = platform::capture::displays();
        // A failure to list displays is passed up unchanged.
        if (!displays) return std::unexpected(displays.error());
        if (*number == 0 || *number > displays->size())
            return base::fail("there is no display number ", std::to_string(*number));
        return VideoScope{VideoScope::Fullscreen{(*displays)[*number - 1].id}};
    }
    // No target: Fullscreen with no display id.
    return VideoScope{VideoScope::Fullscreen{}};
}

}  // namespace screencapture_tool
