#include "platform/x11/image_reader.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <string>
#include <utility>

namespace platform::x11 {

namespace {

struct DestroyImage {
    void operator()(XImage* image) const {
        // A shared-memory image's data is the segment, which is not Xlib's to free.
        if (image->obdata != nullptr) image->data = nullptr;
        XDestroyImage(image);
    }
};
using ImagePtr = std::unique_ptr<XImage, DestroyImage>;

// One System V segment attached to the server and mapped here; detached when it goes. It is
// marked for removal as soon as the server has attached it, so it cannot outlive the process.
class Segment {
public:
    static std::unique_ptr<Segment> attach(const Connection& connection, size_t bytes) {
        auto segment = std::unique_ptr<Segment>(new Segment(connection.display()));
        segment->info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment->info_.shmid < 0) return nullptr;
        void* address = shmat(segment->info_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(segment->info_.shmid, IPC_RMID, nullptr);
            return nullptr;
        }
        // Mapped in whole now, in one call, rather than by a fault per page on the first read.
        (void)madvise(address, bytes, MADV_POPULATE_WRITE);
        segment->info_.shmaddr = static_cast<char*>(address);
        segment->info_.readOnly = False;
        segment->bytes_ = bytes;
        ErrorTrap trap(connection);
        XShmAttach(segment->display_, &segment->info_);
        segment->attached_ = trap.check("attach shared memory").has_value();
        shmctl(segment->info_.shmid, IPC_RMID, nullptr);
        if (!segment->attached_) return nullptr;
        return segment;
    }
    ~Segment() {
        if (attached_) XShmDetach(display_, &info_);
        if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    XShmSegmentInfo* info() { return &info_; }
    size_t bytes() const { return bytes_; }

private:
    explicit Segment(::Display* display) : display_(display) {}
    ::Display* display_;
    XShmSegmentInfo info_{};  // Xlib keeps a pointer to it in the images made on it
    size_t bytes_ = 0;
    bool attached_ = false;
};

std::string format_text(const XImage& image) {
    return "unsupported pixel format (depth " + std::to_string(image.depth) + ", " +
           std::to_string(image.bits_per_pixel) + " bits per pixel)";
}

// What the capture path handles: 32-bit pixels, blue in the lowest byte, red in the third. The
// colour masks come from the screen's visual: an image read from a pixmap carries none.
bool is_bgrx(const XImage& image, const Visual& visual) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
           visual.red_mask == 0xFF0000 && visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;
}

}  // namespace

struct ImageReader::State {
    const Connection* connection;
    bool use_shm = false;
    bool first_read = true;
    // Declared before the image so that the image, which points into it, goes first.
    std::unique_ptr<Segment> segment;
    ImagePtr image;  // the last read's image: on the segment, or GetImage's own
};

ImageReader::ImageReader(const Connection& connection, Reads reads) : state_(std::make_unique<State>()) {
    state_->connection = &connection;
    state_->first_read = reads == Reads::MaybeOnce;
    state_->use_shm = XShmQueryExtension(connection.display());
}
ImageReader::ImageReader(ImageReader&&) noexcept = default;
ImageReader& ImageReader::operator=(ImageReader&&) noexcept = default;
ImageReader::~ImageReader() = default;

base::Result<image::MutablePixelView> ImageReader::read(Drawable drawable, int x, int y,
                                                        uint32_t width, uint32_t height) {
    State& s = *state_;
    ::Display* display = s.connection->display();
    const int screen = DefaultScreen(display);
    ErrorTrap trap(*s.connection);
    const bool first_read = std::exchange(s.first_read, false);
    if (s.use_shm && !first_read) {
        const size_t bytes = size_t(width) * height * 4;
        if (!s.segment || s.segment->bytes() < bytes) {
            s.image.reset();
            s.segment.reset();
            s.segment = Segment::attach(*s.connection, bytes);
            if (!s.segment) s.use_shm = false;  // no shared memory with this server: GetImage
        }
    }
    if (s.use_shm && !first_read) {
        if (!s.image || s.image->obdata == nullptr || uint32_t(s.image->width) != width ||
            uint32_t(s.image->height) != height) {
            s.image.reset(XShmCreateImage(display, DefaultVisual(display, screen),
                                          unsigned(DefaultDepth(display, screen)), ZPixmap,
                                          s.segment->info()->shmaddr, s.segment->info(), width,
                                          height));
            if (!s.image) return base::fail("cannot make a shared-memory image");
        }
        XShmGetImage(display, drawable, s.image.get(), x, y, AllPlanes);
    } else {
        s.image.reset(XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap));
    }
    if (auto ok = trap.take("read pixels"); !ok) return std::unexpected(ok.error());
    if (!s.image) return base::fail("read pixels: no image");
    if (!is_bgrx(*s.image, *DefaultVisual(display, screen)))
        return base::fail(format_text(*s.image));
    return image::MutablePixelView{
        .data = reinterpret_cast<uint8_t*>(s.image->data),
        .width = width,
        .height = height,
        .stride = uint32_t(s.image->bytes_per_line),
    };
}

}  // namespace platform::x11
