// Which parts of a window another client maps or grows its program has painted since, as the
// frame grabber follows them on a plain server: nothing at the map (the server's own report of
// the map is no paint), each painted part as it comes, the old part of a grown window but not its
// new one, and everything once the time limit is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "support/headless_display.h"

// After gtest: Xlib's macros (None, Bool) clash with gtest's names.
#include "platform/capture/x11_first_paints.h"
#include "platform/x11/window_tree.h"

namespace {

namespace capture = platform::capture;
using capture::OwnedRegion;

// The grabber's side: a connection, its window stack and the first paints it follows.
struct Follower {
    platform::x11::Connection connection;
    platform::x11::Atoms atoms = platform::x11::Atoms::intern(connection.display());
    platform::x11::WindowStack stack{connection, atoms};
    XRectangle marked{0, 0, 0, 0};  // where a marked window shows, as the grabber would answer
    capture::FirstPaints paints{connection, [this] {
                                    OwnedRegion region = capture::new_region();
                                    XUnionRectWithRegion(&marked, region.get(), region.get());
                                    return region;
                                }};
    uint64_t followed = 0;

    explicit Follower(platform::x11::Connection c) : connection(std::move(c)) {
        stack.listen([this](const XEvent& event) { paints.heard(event, capture::FirstPaints::Clock::now()); });
    }
    // Takes what the server sent, and lists the windows again when they changed.
    const std::vector<platform::x11::StackWindow>& look() {
        auto listed = stack.current();
        EXPECT_TRUE(listed) << listed.error();
        if (stack.generation() != followed) {
            paints.follow(**listed, stack.take_mapped(), followed == 0, capture::FirstPaints::Clock::now());
            followed = stack.generation();
        }
        return **listed;
    }
    platform::x11::StackWindow window(::Window id) {
        for (const auto& w : look())
            if (w.frame == id) return w;
        ADD_FAILURE() << "window " << id << " not listed";
        return {};
    }
};

// Another program: a connection of its own, closed with it.
struct Program {
    ::Display* d = XOpenDisplay(nullptr);

    ~Program() {
        if (d != nullptr) XCloseDisplay(d);
    }
    // A 200x100 window at 100,100 without a background, so that the server paints nothing at its
    // map; override-redirect, or one a window manager would frame.
    ::Window make_window(bool override_redirect) const {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = override_redirect ? True : False;
        attributes.background_pixmap = 0;  // None
        return XCreateWindow(d, DefaultRootWindow(d), 100, 100, 200, 100, 0, CopyFromParent, InputOutput,
                             CopyFromParent, (override_redirect ? CWOverrideRedirect : 0) | CWBackPixmap, &attributes);
    }
    // Paints the rectangle of `window`, and waits until the server has.
    void paint(::Window window, int x, int y, unsigned width, unsigned height) const {
        const GC gc = XCreateGC(d, window, 0, nullptr);
        XFillRectangle(d, window, gc, x, y, width, height);
        XFreeGC(d, gc);
        XSync(d, False);
    }
};

// Whether `region` holds all of the rectangle, none of it, or part.
int held(Region region, int x, int y, unsigned width, unsigned height) {
    return XRectInRegion(region, x, y, width, height);
}

class FirstPaints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        // The process's grabber has the server keep every window's pixels off screen.
        auto grabber = capture::FrameGrabber::open();
        ASSERT_TRUE(grabber) << grabber.error();
        grabber_.emplace(std::move(*grabber));
    }

private:
    std::optional<capture::FrameGrabber> grabber_;
};

TEST_F(FirstPaints, FollowThePaintsOfAnotherClientsWindowAfterItsMapAndGrowth) {
    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    Follower follower(std::move(*connection));
    follower.look();  // the windows before: they count as painted

    const Program other;
    ASSERT_NE(other.d, nullptr);
    const ::Window id = other.make_window(true);
    XSync(other.d, False);
    follower.look();  // watched while unmapped, ahead of its map

    follower.marked = {150, 120, 50, 50};
    XMapWindow(other.d, id);
    XSync(other.d, False);
    Region painted = nullptr;
    EXPECT_FALSE(follower.paints.painted_all(follower.window(id), painted)) << "mapped, nothing painted";
    EXPECT_EQ(held(painted, 0, 0, 200, 100), RectangleOut) << "the server's report of the map is no paint";
    EXPECT_EQ(held(follower.paints.suspect(id), 150, 120, 50, 50), RectangleIn) << "the marked window at the map";
    follower.marked = {0, 0, 0, 0};

    other.paint(id, 0, 0, 100, 100);
    EXPECT_FALSE(follower.paints.painted_all(follower.window(id), painted));
    EXPECT_EQ(held(painted, 0, 0, 100, 100), RectangleIn) << "its left half painted";
    EXPECT_EQ(held(painted, 100, 0, 100, 100), RectangleOut);

    other.paint(id, 100, 0, 100, 100);
    EXPECT_TRUE(follower.paints.painted_all(follower.window(id), painted)) << "all of it painted";

    // Grown to the left and down: its old pixels stay where they were on the screen.
    XMoveResizeWindow(other.d, id, 60, 100, 240, 150);
    XSync(other.d, False);
    follower.look();  // the ConfigureNotify
    EXPECT_FALSE(follower.paints.painted_all(follower.window(id), painted)) << "grown";
    EXPECT_EQ(held(painted, 40, 0, 200, 100), RectangleIn) << "the part it showed before";
    EXPECT_EQ(held(painted, 0, 0, 40, 150), RectangleOut) << "its new part on the left";
    EXPECT_EQ(held(painted, 40, 100, 200, 50), RectangleOut) << "its new part below";

    // Not painted within the limit: counted as painted from then on, whatever it shows.
    using Clock = capture::FirstPaints::Clock;
    EXPECT_FALSE(follower.paints.expire(Clock::now()));
    EXPECT_TRUE(follower.paints.expire(Clock::now() + capture::FirstPaints::kLimit));
    EXPECT_TRUE(follower.paints.painted_all(follower.window(id), painted));
}

// Listings the server answered just before another client made or mapped a window, whose events
// came with the listing's reply: the window shows only in the next listing, or shows unmapped in
// this one. Either way it is followed as a window mapped between two listings: nothing of it
// counts as painted until its program paints, and then what it paints does.
TEST_F(FirstPaints, AWindowMappedRightAfterAListingIsFollowedAsNewlyMapped) {
    for (const bool made_before_listing : {false, true}) {
        SCOPED_TRACE(made_before_listing ? "listed unmapped" : "not listed yet");
        auto connection = platform::x11::Connection::open();
        ASSERT_TRUE(connection) << connection.error();
        Follower follower(std::move(*connection));
        follower.look();

        const Program other;
        ASSERT_NE(other.d, nullptr);
        ::Window id = made_before_listing ? other.make_window(true) : 0;
        XSync(other.d, False);
        auto listed = follower.stack.current();
        ASSERT_TRUE(listed) << listed.error();
        const std::vector<platform::x11::StackWindow> stale = **listed;
        follower.followed = follower.stack.generation();
        if (!made_before_listing) id = other.make_window(true);
        XMapWindow(other.d, id);
        XSync(other.d, False);
        EXPECT_TRUE(follower.stack.changed());  // the events, heard by the paints too
        follower.paints.follow(stale, follower.stack.take_mapped(), false, capture::FirstPaints::Clock::now());

        Region painted = nullptr;
        EXPECT_FALSE(follower.paints.painted_all(follower.window(id), painted)) << "mapped, nothing painted";
        other.paint(id, 0, 0, 200, 100);
        EXPECT_TRUE(follower.paints.painted_all(follower.window(id), painted)) << "painted all over after its map";
    }
}

// A window manager that frames another program's window the way fluxbox does: the frame made and
// listed while unmapped, the window put in it and mapped, the frame mapped, and only then the
// window moved to its place inside the frame, below the title bar. The server copies the window's
// pixels with it (the screen's old pixels, marked windows' among them) and reports the copy as
// damage, with the serial of the frame's map as long as the grabber asks nothing meanwhile, or a
// later one: neither is its program's paint. What the frame's own background shows is. Managers
// that hold the window in a window of their own inside the frame move that one instead.
TEST_F(FirstPaints, AWindowMovedInsideItsFrameAfterTheMapIsNotPaintedByTheMove) {
    // When the manager framed the window: after the grabber's first listing, with or without a
    // look of the grabber between the frame's map and the move; or before the grabber opened,
    // so that it heard no ReparentNotify of it.
    enum class Framed { AfterFirstListing, AskedBetweenMapAndMove, BeforeFirstListing };
    // When the manager set WM_STATE on the window: as it framed it, only after the grabber's
    // first listing, or never.
    enum class State { Never, AsFramed, Late };
    struct Case {
        const char* name;
        Framed framed;
        State state;
        bool named;  // the program set WM_CLASS on its window, as every toolkit does
        // Where the manager holds it: in the frame itself, moved there; in a window of its own
        // inside the frame, which it moves; or in one placed 20 pixels right, inside which it
        // moves the window.
        enum class Held { InFrame, MovedInner, InOffsetInner } held;
    };
    const Case cases[] = {
        {"nothing asked between", Framed::AfterFirstListing, State::Never, true, Case::Held::InFrame},
        {"the grabber asked between the map and the move", Framed::AskedBetweenMapAndMove, State::Never, true,
         Case::Held::InFrame},
        {"framed before the grabber's first listing, WM_STATE then", Framed::BeforeFirstListing, State::AsFramed, true,
         Case::Held::InFrame},
        {"framed before the grabber's first listing, WM_STATE after it", Framed::BeforeFirstListing, State::Late, true,
         Case::Held::InFrame},
        {"framed before the grabber's first listing, no WM_STATE", Framed::BeforeFirstListing, State::Never, true,
         Case::Held::InFrame},
        {"framed before the grabber's first listing, neither WM_STATE nor WM_CLASS", Framed::BeforeFirstListing,
         State::Never, false, Case::Held::InFrame},
        {"an inner window moved, framed after the grabber's first listing", Framed::AfterFirstListing, State::Never,
         true, Case::Held::MovedInner},
        {"an inner window moved, framed before the grabber's first listing, WM_STATE then",
         Framed::BeforeFirstListing, State::AsFramed, true, Case::Held::MovedInner},
        {"an inner window moved, framed before the grabber's first listing, neither WM_STATE nor WM_CLASS",
         Framed::BeforeFirstListing, State::Never, false, Case::Held::MovedInner},
        {"moved inside an inner window, framed after the grabber's first listing", Framed::AfterFirstListing,
         State::Never, true, Case::Held::InOffsetInner},
        {"moved inside an inner window, framed before the grabber's first listing, WM_STATE then",
         Framed::BeforeFirstListing, State::AsFramed, true, Case::Held::InOffsetInner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool before = c.framed == Framed::BeforeFirstListing;
        auto connection = platform::x11::Connection::open();
        ASSERT_TRUE(connection) << connection.error();
        // A grabber opened before the framing hears the root's ReparentNotify of it.
        std::optional<Follower> opened;
        if (!before) opened.emplace(std::move(*connection)).look();

        const Program program;
        const Program manager;
        ASSERT_NE(program.d, nullptr);
        ASSERT_NE(manager.d, nullptr);
        const ::Window client = program.make_window(false);
        if (c.named) {
            XClassHint names{const_cast<char*>("painter"), const_cast<char*>("Painter")};
            XSetClassHint(program.d, client, &names);
        }
        XSync(program.d, False);
        // Where the window's place begins inside the frame.
        const int left = c.held == Case::Held::InOffsetInner ? 20 : 0;
        const ::Window frame = XCreateSimpleWindow(manager.d, DefaultRootWindow(manager.d), 100, 100, 200 + left, 124,
                                                   0, 0, 0x303030);
        ::Window holder = frame;
        if (c.held != Case::Held::InFrame) {
            holder = XCreateSimpleWindow(manager.d, frame, left, 0, 200, c.held == Case::Held::MovedInner ? 100 : 124,
                                         0, 0, 0x505050);
            XMapWindow(manager.d, holder);
        }
        XSync(manager.d, False);
        // Managed as a manager does it before it maps the frame: WM_STATE on the window, by which
        // the grabber's listing finds it inside the frame and follows its moves.
        const Atom wm_state = XInternAtom(manager.d, "WM_STATE", False);
        auto set_state = [&] {
            const long state[2] = {1, 0};  // NormalState, no icon
            XChangeProperty(manager.d, client, wm_state, wm_state, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
            XSync(manager.d, False);
        };
        if (before) {
            XReparentWindow(manager.d, client, holder, 0, 0);
            XSync(manager.d, False);
            if (c.state == State::AsFramed) set_state();
        }
        Follower& follower = opened ? *opened : opened.emplace(std::move(*connection));
        follower.look();  // the frame watched while unmapped, ahead of its map
        if (c.state == State::Late) set_state();
        if (!before) XReparentWindow(manager.d, client, holder, 0, 0);
        XMapWindow(manager.d, client);
        XMapWindow(manager.d, frame);
        XSync(manager.d, False);
        if (c.framed == Framed::AskedBetweenMapAndMove) follower.look();
        XMoveWindow(manager.d, c.held == Case::Held::MovedInner ? holder : client, 0, 24);
        XSync(manager.d, False);
        Region painted = nullptr;
        const bool all = follower.paints.painted_all(follower.window(frame), painted);
        EXPECT_FALSE(all) << "moved, nothing painted";
        if (!all) {
            EXPECT_EQ(held(painted, left, 24, 200, 100), RectangleOut) << "the window's pixels, moved by the server";
            EXPECT_EQ(held(painted, left, 0, 200, 24), RectangleIn) << "the background, painted by the server";
        }
        if (c.named) {
            EXPECT_EQ(follower.window(frame).client, client) << "the window found inside its frame";
        }

        program.paint(client, 0, 0, 200, 100);
        // The frame's left strip beside an offset inner window showed only at the map.
        if (!follower.paints.painted_all(follower.window(frame), painted)) {
            EXPECT_EQ(held(painted, left, 0, 200, 124), RectangleIn) << "painted by its program";
        }
    }
}

}  // namespace
