// Owners for server-side resources (pixmaps, RENDER pictures) of one connection: freed when the
// owner goes. For the X11 back-ends.
#pragma once

#include <utility>

#include "platform/x11/xlib.h"

namespace platform::x11 {

// Holds one server resource id and calls Free on it when reset, reassigned or destroyed; id 0
// means nothing is held. Declaring the moves leaves the class without copies, so exactly one owner
// frees a given id.
template <void (*Free)(::Display*, XID)>
class Resource {
public:
    Resource() = default;
    Resource(::Display* display, XID id) : display_(display), id_(id) {}
    // The source keeps its display but drops its id, so its destructor frees nothing.
    Resource(Resource&& other) noexcept
        : display_(other.display_), id_(std::exchange(other.id_, XID(0))) {}
    Resource& operator=(Resource&& other) noexcept {
        if (this != &other) {
            reset();
            display_ = other.display_;
            id_ = std::exchange(other.id_, XID(0));
        }
        return *this;
    }
    ~Resource() { reset(); }

    void reset() {
        // The field is zeroed before Free runs, so a second reset does nothing.
        if (id_ != 0) Free(display_, std::exchange(id_, XID(0)));
    }
    XID get() const { return id_; }

private:
    ::Display* display_ = nullptr;
    XID id_ = 0;
};

inline void free_pixmap(::Display* display, XID id) { XFreePixmap(display, id); }
inline void free_picture(::Display* display, XID id) { XRenderFreePicture(display, id); }

using OwnedPixmap = Resource<free_pixmap>;
using OwnedPicture = Resource<free_picture>;

}  // namespace platform::x11
