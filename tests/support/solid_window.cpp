/*
 * Shows a plain coloured rectangle on the test X display, each window on its own connection.
 * Override-redirect keeps the window manager from moving or decorating it. Every change ends in
 * XSync, so the server has applied it before the call returns. A moved-from SolidWindow has no
 * state, and paint and hide then do nothing.
 */
#include "support/solid_window.h"

#include <X11/Xlib.h>

#include <mutex>

#include "support/x11_window_facts.h"

namespace testing_x11 {

struct SolidWindow::State {
    Display* display = nullptr;
    Window window = 0;
    ~State() {
        if (display) XCloseDisplay(display);  // takes the window with it
    }
};

base::Result<SolidWindow> SolidWindow::show(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t rgb,
                                            bool below) {
    auto state = std::make_unique<State>();
    {
        // Held around the open, as the shell harness does around its build.
        std::lock_guard connect(connecting());
        state->display = XOpenDisplay(nullptr);
    }
    if (!state->display) return base::fail("open X display");
    Display* d = state->display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;  // the default visual of the test displays is 24-bit TrueColor
    state->window = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    if (below) {
        // Lowered while still unmapped, so it never appears above other windows even briefly.
        XLowerWindow(d, state->window);
        XMapWindow(d, state->window);
    } else {
        XMapRaised(d, state->window);
    }
    // Waits until the server has handled the create and map, keeping queued events.
    XSync(d, False);
    return SolidWindow(std::move(state));
}

SolidWindow::SolidWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
SolidWindow::SolidWindow(SolidWindow&&) noexcept = default;
SolidWindow& SolidWindow::operator=(SolidWindow&&) noexcept = default;
SolidWindow::~SolidWindow() = default;

void SolidWindow::paint(uint32_t rgb) {
    if (!state_) return;
    XSetWindowBackground(state_->display, state_->window, rgb);
    // A new background alone does not redraw; the clear repaints the area with it.
    XClearWindow(state_->display, state_->window);
    XSync(state_->display, False);
}

void SolidWindow::hide() {
    if (!state_) return;
    XUnmapWindow(state_->display, state_->window);
    XSync(state_->display, False);
}

}  // namespace testing_x11
