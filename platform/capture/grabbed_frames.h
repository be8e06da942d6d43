// The grabbed pixels handed out: as a frame at the output size in a buffer of its own (taken back
// for reuse when its last holder drops it), with the pointer drawn in where asked, or as a view
// into the grabber's own memory. Keeps the scaler and the memory it reuses from grab to grab. For
// the X11 frame grabber.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "platform/capture/frame_grabber.h"
#include "platform/capture/x11_cursor.h"
#include "platform/image/pixels.h"
#include "platform/image/scaler.h"
#include "platform/media/frame_buffers.h"
#include "platform/media/samples.h"

namespace platform::capture {

class FrameMaker {
public:
    // The pixels read (made opaque, in place when scaled), at the output size, stamped `pts`.
    base::Result<media::VideoFrame> frame(const image::MutablePixelView& pixels, PixelSize output, media::MediaTime pts);
    // An opaque picture with the pointer drawn in (`cursor`, none: without; the picture's corner
    // at `where` on the screen), at the output size, stamped now. The picture is left as it is.
    base::Result<media::VideoFrame> frame_with_pointer(const image::MutablePixelView& picture, PixelSize output,
                                                       const XFixesCursorImage* cursor, const PixelRect& where);
    // The pixels read, opaque (in place) and at the output size, in the maker's own memory: valid
    // until its next use.
    base::Result<image::PixelView> view(const image::MutablePixelView& pixels, PixelSize output);
    // A black picture in the maker's own memory (a marked window's stand-in), valid until its next
    // use.
    image::MutablePixelView black(uint32_t width, uint32_t height);

    static media::MediaTime now() { return std::chrono::steady_clock::now().time_since_epoch(); }

private:
    base::Result<std::shared_ptr<const uint8_t>> buffer_for(PixelSize output);

    image::Scaler scaler_;
    std::shared_ptr<media::FrameBuffers> buffers_ = media::FrameBuffers::make();
    std::vector<uint8_t> scaled_;   // views' scaled pictures
    std::vector<uint8_t> scratch_;  // black stand-ins, pictures with the pointer drawn in before scaling
};

}  // namespace platform::capture
