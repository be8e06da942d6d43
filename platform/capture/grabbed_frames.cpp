/*
 * FrameMaker turns a grabbed BGRA picture into a frame, or into a view, at the requested output
 * size. Frames come from a shared pool of buffers, and the picture is scaled when the sizes
 * differ. frame copies or scales the picture and forces alpha opaque. frame_with_pointer draws the
 * cursor on a full-size copy before any scaling, so cursor and picture scale together. view fills
 * no frame buffer: it returns the grabbed memory itself or the reused scaled_ buffer. scratch_ is
 * shared by frame_with_pointer and black, so one call overwrites what the other left there.
 */
#include "platform/capture/grabbed_frames.h"

#include <cstring>
#include <string>

#include "platform/capture/grabbed_pixels.h"

namespace platform::capture {

using image::MutablePixelView;
using media::FrameBuffers;

base::Result<std::shared_ptr<const uint8_t>> FrameMaker::buffer_for(PixelSize output) {
    // Each buffer is stride_for(width) times height bytes. An empty take is reported as running
    // out of memory.
    auto buffer = buffers_->take(size_t(FrameBuffers::stride_for(output.width)) * output.height);
    if (!buffer)
        return base::fail("out of memory for a ", std::to_string(output.width), "x", std::to_string(output.height),
                          " frame");
    return buffer;
}

base::Result<media::VideoFrame> FrameMaker::frame(const MutablePixelView& pixels, PixelSize output,
                                                  media::MediaTime pts) {
    auto buffer = buffer_for(output);
    if (!buffer) return std::unexpected(buffer.error());
    const uint32_t stride = FrameBuffers::stride_for(output.width);
    // The pool hands out const shared buffers; this one was just taken and is filled here before
    // any frame holds it.
    auto* target = const_cast<uint8_t*>(buffer->get());
    if (pixels.width == output.width && pixels.height == output.height) {
        copy_opaque(pixels, target, stride);  // one pass: no separate opaque pass
    } else {
        // make_opaque writes into the grabbed pixels themselves, so the caller's picture is
        // changed before it is scaled.
        make_opaque(pixels);
        const MutablePixelView to{target, output.width, output.height, stride};
        if (auto ok = scaler_.scale({pixels.data, pixels.width, pixels.height, pixels.stride}, to); !ok)
            return std::unexpected(ok.error());
    }
    return media::VideoFrame{output.width, output.height, stride, std::move(*buffer), pts};
}

base::Result<media::VideoFrame> FrameMaker::frame_with_pointer(const MutablePixelView& picture, PixelSize output,
                                                               const XFixesCursorImage* cursor,
                                                               const PixelRect& where) {
    auto buffer = buffer_for(output);
    if (!buffer) return std::unexpected(buffer.error());
    const uint32_t stride = FrameBuffers::stride_for(output.width);
    auto* target = const_cast<uint8_t*>(buffer->get());
    // Any size difference, larger or smaller, takes the scratch path.
    const bool scaled_down = picture.width != output.width || picture.height != output.height;
    MutablePixelView drawn{target, picture.width, picture.height, stride};
    // The cursor is drawn at picture size: straight into the frame buffer when the sizes match,
    // otherwise into scratch_ with a tight stride, which is then scaled into the buffer.
    if (scaled_down) {
        scratch_.resize(size_t(picture.width) * picture.height * 4);
        drawn = {scratch_.data(), picture.width, picture.height, picture.width * 4};
    }
    // Copied row by row because the two strides may differ, and the caller's picture stays free of
    // the cursor.
    for (uint32_t y = 0; y < picture.height; ++y)
        std::memcpy(drawn.data + size_t(y) * drawn.stride, picture.data + size_t(y) * picture.stride,
                    size_t(picture.width) * 4);
    draw_cursor(cursor, drawn, where.x, where.y);
    if (scaled_down) {
        const MutablePixelView to{target, output.width, output.height, stride};
        if (auto ok = scaler_.scale({drawn.data, drawn.width, drawn.height, drawn.stride}, to); !ok)
            return std::unexpected(ok.error());
    }
    // This pts is taken with now() after drawing, whereas frame stamps the pts its caller passes.
    return media::VideoFrame{output.width, output.height, stride, std::move(*buffer), now()};
}

base::Result<image::PixelView> FrameMaker::view(const MutablePixelView& pixels, PixelSize output) {
    // Runs even without scaling, so a view returned unscaled is opaque too.
    make_opaque(pixels);
    if (pixels.width == output.width && pixels.height == output.height)
        return image::PixelView{pixels.data, pixels.width, pixels.height, pixels.stride};
    const uint32_t stride = FrameBuffers::stride_for(output.width);
    // scaled_ is reused, so the returned view stays valid only until the next scaling view call.
    scaled_.resize(size_t(stride) * output.height);
    const MutablePixelView to{scaled_.data(), output.width, output.height, stride};
    if (auto ok = scaler_.scale({pixels.data, pixels.width, pixels.height, pixels.stride}, to); !ok)
        return std::unexpected(ok.error());
    return image::PixelView{to.data, to.width, to.height, to.stride};
}

MutablePixelView FrameMaker::black(uint32_t width, uint32_t height) {
    // Every byte is zero, alpha included. The view points into scratch_, so the next
    // frame_with_pointer or black call overwrites it.
    scratch_.assign(size_t(width) * height * 4, 0);
    return {scratch_.data(), width, height, width * 4};
}

}  // namespace platform::capture
