// Frames of the desktop as BGRA pixels: one screenshot, or frame after frame for a capture
// stream. Back-end: x11_frame_grabber.cpp (XShm, XComposite, XRender, XFixes, XDamage; scaling through
// platform/image/scaler.h).
//
// What a frame shows:
// - an area of the desktop shows it as the user sees it, except that windows marked not shared
//   (kSharingNoneProperty, see shareable_content.h) are left out: what lies under them (the
//   windows below, else the root's own background as the server paints it) shows in their
//   place, in every frame: a window shown, moved or hidden while a frame is read makes the
//   grabber read that frame again; under a compositing manager its shadow and the manager's
//   lingering pictures of it are left out too, and what lies beneath is what the manager paints
//   there; a window mapped since the grabber began shows there only where its program painted;
// - a window shows that window alone, whatever covers it, frame decorations included; a marked
//   window shows as black, and so do the parts of a window mapped or grown where a marked window
//   showed, until its program paints them (the server filled them with the screen's pixels).
// Frames are opaque (alpha 255) except for the cursor's edges, which are blended in.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/image/pixels.h"
#include "platform/media/samples.h"

namespace platform::capture {

// A rectangle of the desktop in pixels, in global coordinates (on this platform the same numbers
// as points).
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct PixelSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// An area of the desktop, scaled to `output` (stretched when the aspect differs).
struct AreaShot {
    PixelRect area;
    PixelSize output;
    bool cursor = true;
};

// One window (a Window::id of shareable_content()), scaled to `output`.
struct WindowShot {
    uint32_t window_id = 0;
    PixelSize output;
    bool cursor = false;  // drawn only where the pointer is over the window
};

// Owns one X connection and the buffers it reuses from grab to grab (the shared-memory image,
// the composition surface, the scaler, spare frame buffers), so a loop grabbing the same size
// allocates nothing per frame. Keeps track of the windows through X events, so a grab costs a
// round trip for the pixels and one for the cursor unless the windows changed.
// Why a grab failed, beside the text: a window that exists but is not mapped (minimised,
// hidden) shows nothing for a while, which a capture stream records as blank pictures.
enum class GrabFailure { Failed, WindowNotMapped };
struct GrabError {
    GrabFailure kind = GrabFailure::Failed;
    std::string message;
};
using GrabResult = std::expected<media::VideoFrame, GrabError>;
// A frame, or none when nothing the frame would show changed since the previous one.
using ChangeResult = std::expected<std::optional<media::VideoFrame>, GrabError>;

// What a grabber is opened for: a grab or two (a screenshot), or a stream of them, whose reads
// are set up for reuse from the first.
enum class Grabs { Few, Stream };

// Not thread-safe: open one per capturing thread. Frames stay valid after the grabber goes.
class FrameGrabber {
public:
    // Connects to $DISPLAY. The first grabber of the process also has the server keep every
    // top-level window's pixels off screen (automatic composite redirection) for as long as the
    // process runs, so covered windows and what lies under marked windows can be read.
    // Fails with "open X display: ..." or "prepare capture: the X server has no Composite
    // extension".
    static base::Result<FrameGrabber> open(Grabs grabs = Grabs::Few);

    FrameGrabber(FrameGrabber&&) noexcept;
    FrameGrabber& operator=(FrameGrabber&&) noexcept;
    ~FrameGrabber();

    // The frame's pts is the monotonic time (steady clock) at which its pixels were read.
    // Failures: "grab area 0,0 1920x1080: BadMatch (invalid parameter attributes), request
    // 130.4" (an area outside the screen), "grab window 4194305: no such window on the screen",
    // "grab window 4194305: the window is not mapped" (WindowNotMapped), "grab ...: X server
    // connection lost".
    GrabResult grab(const AreaShot& shot);
    GrabResult grab(const WindowShot& shot);

    // The same frame, made only when something it shows changed since this grabber's previous
    // grab_changes of that shot: the first grab of a shot (or after another shot, a change of
    // the windows or a failure) reads it all; later ones read only the parts the server reports
    // changed (DAMAGE), with the marked windows' rectangles, and compare them. A pointer moved
    // or changed over the shot is a change too. Without DAMAGE every grab reads it all and
    // compares. Failures as grab's.
    ChangeResult grab_changes(const AreaShot& shot);
    ChangeResult grab_changes(const WindowShot& shot);

    // Waits until the server reports something that may change what the last grab_changes
    // showed (damage, a move of the pointer or a change of its image, a change of the windows),
    // until `until`, or until `wake_fd` (-1: none) is readable. True when a grab should follow
    // now: something was reported, or the last grab cannot be followed by events (no DAMAGE, a
    // window under a marked one that cannot be watched, or a grab that failed), so only a grab
    // can tell. False at `until` or when `wake_fd` is readable.
    // A pointer warped by a program sends no event: callers grab now and then all the same.
    bool wait_for_change(std::chrono::steady_clock::time_point until, int wake_fd);

    // The same picture as a view into the grabber's own memory, valid until its next grab or
    // its end: no frame buffer is filled, so a one-off capture that only encodes the picture
    // copies nothing (a 1920x1080 frame buffer costs more in page faults than the grab).
    base::Result<image::PixelView> grab_view(const AreaShot& shot);
    base::Result<image::PixelView> grab_view(const WindowShot& shot);

private:
    struct State;
    explicit FrameGrabber(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform::capture
