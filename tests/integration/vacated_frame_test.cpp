// A window manager's frame that a marked window left, as some managers leave it: the window is
// withdrawn and taken back to the root while its frame stays mapped a while longer, the frame's
// off-screen pixels still holding the window's last picture (the screen shows it from there). The
// grabber keeps that frame out like the marked window until the frame is unmapped; a frame whose
// window merely lost its mark in place is shown again at once. A hand-made manager on a plain
// server, another connection of its own, frames the window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/shareable_content.h"
#include "support/headless_display.h"
#include "support/picture_checks.h"

// After gtest: Xlib's macros (None, Bool) clash with gtest's names.
#include "platform/x11/window_stack.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kClientColour = 0xd02040;  // the marked window's picture
constexpr uint32_t kFrameColour = 0x40a060;   // the manager's frame around it
constexpr platform::capture::PixelRect kArea{0, 0, 320, 240};
constexpr testing_x11::Region kFrame{40, 30, 240, 180};
constexpr testing_x11::Region kClient{20, 20, 200, 140};  // inside the frame

// Checks `done` every 20 ms until it holds or 10 s passed.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The window manager's side: frames made by a connection of its own, override-redirect and
// without a background (as some managers make them: the server then paints nothing over what a
// withdrawn window left in them).
struct Manager {
    Display* d = XOpenDisplay(nullptr);
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    ::Window frame = 0;

    ~Manager() {
        if (d != nullptr) XCloseDisplay(d);
    }
    void make_frame() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = 0;  // None
        frame = XCreateWindow(d, DefaultRootWindow(d), kFrame.x, kFrame.y, kFrame.width, kFrame.height, 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap,
                              &attributes);
        XMapWindow(d, frame);
        const GC gc = XCreateGC(d, frame, 0, nullptr);
        XSetForeground(d, gc, kFrameColour);
        XFillRectangle(d, frame, gc, 0, 0, kFrame.width, kFrame.height);
        XFreeGC(d, gc);
        XSync(d, False);
    }
    // `state`: marks the window with WM_STATE as most managers do (some never do).
    void manage(::Window client, bool state = true) {
        XReparentWindow(d, client, frame, kClient.x, kClient.y);
        const long words[2] = {1, 0};  // NormalState
        if (state)
            XChangeProperty(d, client, wm_state, wm_state, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(words), 2);
        XMapWindow(d, client);
        XSync(d, False);
    }
    // The client withdrew: back to the root, the frame left mapped.
    void let_go(::Window client) {
        XReparentWindow(d, client, DefaultRootWindow(d), kFrame.x + kClient.x, kFrame.y + kClient.y);
        XDeleteProperty(d, client, wm_state);
        XSync(d, False);
    }
};

// The marked window's program: this process, whose marks count.
struct Client {
    Display* d = XOpenDisplay(nullptr);
    ::Window window = 0;

    ~Client() {
        if (d != nullptr) XCloseDisplay(d);
    }
    void make() {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kClientColour;
        window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, kClient.width, kClient.height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XClassHint names{const_cast<char*>("overlay"), const_cast<char*>("Overlay")};  // as toolkits name theirs
        XSetClassHint(d, window, &names);
        mark(true);
    }
    void mark(bool on) {
        const Atom atom = XInternAtom(d, platform::capture::kSharingNoneProperty, False);
        const long one = 1;
        if (on)
            XChangeProperty(d, window, atom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&one), 1);
        else
            XDeleteProperty(d, window, atom);
        XSync(d, False);
    }
    void withdraw() {
        XUnmapWindow(d, window);
        XSync(d, False);
    }
};

// The frame as a window stack of its own lists it.
struct Lister {
    platform::x11::Connection connection;
    platform::x11::Atoms atoms = platform::x11::Atoms::intern(connection.display());
    platform::x11::WindowStack stack{connection, atoms};

    explicit Lister(platform::x11::Connection c) : connection(std::move(c)) {}
    std::optional<platform::x11::StackWindow> listed(::Window frame) {
        auto windows = stack.current();
        EXPECT_TRUE(windows) << windows.error();
        if (!windows) return std::nullopt;
        for (const auto& w : **windows)
            if (w.frame == frame) return w;
        return std::nullopt;
    }
    bool marked(::Window frame) {
        const auto w = listed(frame);
        return w && w->viewable && w->marked;
    }
};

class VacatedFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        auto grabber = platform::capture::FrameGrabber::open();  // redirects the windows off screen
        ASSERT_TRUE(grabber) << grabber.error();
        grabber_.emplace(std::move(*grabber));
        auto connection = platform::x11::Connection::open();
        ASSERT_TRUE(connection) << connection.error();
        lister_.emplace(std::move(*connection));
        ASSERT_NE(manager_.d, nullptr);
        ASSERT_NE(client_.d, nullptr);
        manager_.make_frame();
        client_.make();
        // Recording already: the grabber and the lister have seen the frame, and the window
        // before its manager took it.
        ASSERT_TRUE(eventually([&] {
            const auto frame = lister_->listed(manager_.frame);
            return frame && frame->viewable && lister_->listed(client_.window);
        }));
        (void)grab();
    }
    // Has the manager frame the window and waits until the screen shows it, listing and grabbing
    // meanwhile when `seen` (else it came and will go between two listings, as on a busy machine).
    void show_in_frame(bool seen) {
        manager_.manage(client_.window);
        ASSERT_TRUE(eventually([&] {
            if (seen && !lister_->marked(manager_.frame)) return false;
            return screen_shows_client(manager_.d);
        })) << "the frame of a marked window";
        if (seen) {
            EXPECT_NE(testing_x11::solid_mismatch(grab(), client_on_screen(), kClientColour, 24), "");
        }
    }

    testing_x11::Picture grab() {
        auto frame = grabber_->grab({.area = kArea, .output = {kArea.width, kArea.height}, .cursor = false});
        EXPECT_TRUE(frame) << frame.error().message;
        if (!frame) return {};
        return testing_x11::picture_of(*frame);
    }
    // Where the client was, in the area's pixels.
    static testing_x11::Region client_on_screen() {
        return {kFrame.x + kClient.x, kFrame.y + kClient.y, kClient.width, kClient.height};
    }
    // Whether the screen itself (the root, read past the grabber) shows the client's colour.
    static bool screen_shows_client(Display* d) {
        const auto r = client_on_screen();
        XImage* image = XGetImage(d, DefaultRootWindow(d), r.x + int(r.width / 2), r.y + int(r.height / 2), 1, 1,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const bool shows = (XGetPixel(image, 0, 0) & 0xffffff) == kClientColour;
        XDestroyImage(image);
        return shows;
    }

    std::optional<platform::capture::FrameGrabber> grabber_;
    std::optional<Lister> lister_;
    Manager manager_;
    Client client_;
};

class VacatedFrameSeenOrNot : public VacatedFrame, public ::testing::WithParamInterface<bool> {};

TEST_P(VacatedFrameSeenOrNot, StaysOutWhileMappedWithTheWithdrawnWindowsPicture) {
    show_in_frame(GetParam());
    if (HasFatalFailure()) return;
    client_.withdraw();
    manager_.let_go(client_.window);
    ASSERT_TRUE(eventually([&] {
        const auto client = lister_->listed(client_.window);  // a root child again
        return client && !client->viewable;
    }));
    // The server paints nothing over the frame's old pixels: the screen still shows the window.
    ASSERT_TRUE(screen_shows_client(manager_.d)) << "the fixture no longer leaves the picture in the frame";
    EXPECT_TRUE(lister_->marked(manager_.frame)) << "a frame left with a marked window's picture";
    // Grabs show neither the window's picture nor the frame it left.
    for (int i = 0; i < 3; ++i) {
        const auto picture = grab();
        EXPECT_NE(testing_x11::solid_mismatch(picture, client_on_screen(), kClientColour, 24), "")
            << "grab " << i << " shows the withdrawn marked window";
        EXPECT_NE(testing_x11::solid_mismatch(picture, kFrame, kFrameColour, 24), "") << "grab " << i;
    }

    // Once the frame is unmapped it is nothing of the marked window's any more: mapped again
    // (the server fills it anew), it shows.
    XUnmapWindow(manager_.d, manager_.frame);
    XSync(manager_.d, False);
    ASSERT_TRUE(eventually([&] {
        const auto frame = lister_->listed(manager_.frame);
        return frame && !frame->viewable;
    }));
    XMapWindow(manager_.d, manager_.frame);
    XSync(manager_.d, False);
    ASSERT_TRUE(eventually([&] {
        const auto frame = lister_->listed(manager_.frame);
        return frame && frame->viewable;
    }));
    EXPECT_FALSE(lister_->marked(manager_.frame)) << "a frame mapped again without the marked window";
}

INSTANTIATE_TEST_SUITE_P(Listings, VacatedFrameSeenOrNot, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? std::string("ListedInItsFrame") : std::string("GoneBeforeTheNextListing");
});

// The mark taken off in place (the user lets the window be shared): the frame holds the same
// window, which shows again at once.
TEST_F(VacatedFrame, AWindowThatLostItsMarkInPlaceShowsAgain) {
    show_in_frame(true);
    if (HasFatalFailure()) return;
    client_.mark(false);
    EXPECT_TRUE(eventually([&] { return !lister_->marked(manager_.frame); }));
    ASSERT_TRUE(eventually([&] {
        return testing_x11::solid_mismatch(grab(), client_on_screen(), kClientColour, 24).empty();
    })) << "the window, shared now, never showed in a grab";
}

// A manager that never marks its clients with WM_STATE: the marked window in its frame is found
// there all the same, by a grabber that saw the manager put it there and by one opened after.
TEST_F(VacatedFrame, AMarkedWindowFramedWithoutWmStateStaysOut) {
    manager_.manage(client_.window, false);
    ASSERT_TRUE(eventually([&] { return screen_shows_client(manager_.d); })) << "the frame of a marked window";
    EXPECT_TRUE(eventually([&] { return lister_->marked(manager_.frame); })) << "listed while it was framed";
    EXPECT_NE(testing_x11::solid_mismatch(grab(), client_on_screen(), kClientColour, 24), "");

    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    Lister later(std::move(*connection));
    EXPECT_TRUE(later.marked(manager_.frame)) << "listed first after it was framed";
    auto grabber = platform::capture::FrameGrabber::open();
    ASSERT_TRUE(grabber) << grabber.error();
    auto frame = grabber->grab({.area = kArea, .output = {kArea.width, kArea.height}, .cursor = false});
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_NE(testing_x11::solid_mismatch(testing_x11::picture_of(*frame), client_on_screen(), kClientColour, 24), "")
        << "a grabber opened after the framing shows the marked window";
}

}  // namespace
