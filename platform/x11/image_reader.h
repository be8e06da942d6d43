// Reads rectangles of the screen's drawables (the root, a window, a pixmap of the screen's
// depth) into client memory: through one shared-memory segment reused from read to read
// (MIT-SHM), or with plain GetImage. A fresh segment costs both processes a page fault per page
// on first use (for a 1920x1080 frame several times the cost of GetImage), so a reader that may
// read once (a screenshot) uses GetImage first and makes the segment on the second read, when
// reuse is likely. A reader that reads for a recording takes the segment at once: GetImage's
// reply comes through the socket and is copied twice into fresh memory, which costs more than the
// segment's page faults. A server that cannot share memory with us (a remote display) is always
// read with GetImage. For the X11 capture back-ends.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "platform/image/pixels.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

enum class Reads { MaybeOnce, Repeated };

class ImageReader {
public:
    // `connection` must outlive the reader.
    explicit ImageReader(const Connection& connection, Reads reads = Reads::MaybeOnce);
    ImageReader(ImageReader&&) noexcept;
    ImageReader& operator=(ImageReader&&) noexcept;
    ~ImageReader();

    // The pixels as B, G, R, X (the fourth byte is undefined), valid until the next read; the
    // memory is the reader's, so callers may draw into it. Fails with "<X error>" (an area
    // outside the drawable: BadMatch) or "unsupported pixel format (depth 16, 16 bits per
    // pixel)".
    base::Result<image::MutablePixelView> read(Drawable drawable, int x, int y, uint32_t width,
                                               uint32_t height);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::x11
