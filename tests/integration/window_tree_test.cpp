// The climb from a window to the root's child that holds it (a manager's frame), which the window
// stack and the first paints share, on a plain server.
#include <gtest/gtest.h>

#include <vector>

#include "support/headless_display.h"

// After gtest: Xlib's macros (None, Bool) clash with gtest's names.
#include "platform/x11/window_tree.h"

namespace {

namespace x11 = platform::x11;

// Found as deep as the climb goes and not below; nothing for the root; a window gone leaves its
// error in the caller's trap and nothing found.
TEST(WindowTree, TopLevelOfClimbsToTheRootsChild) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto connection = x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    ::Display* d = connection->display();
    const ::Window root = DefaultRootWindow(d);
    // Each window inside the one before: chain[n] lies n levels below the root's child chain[0].
    std::vector<::Window> chain{XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0)};
    while (chain.size() <= size_t(x11::kTopLevelClimb))
        chain.push_back(XCreateSimpleWindow(d, chain.back(), 0, 0, 10, 10, 0, 0, 0));
    const ::Window gone = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, gone);
    XSync(d, False);

    struct Case {
        const char* name;
        ::Window window;
        ::Window top;
        bool error;
    };
    const Case cases[] = {
        {"the root's child itself", chain[0], chain[0], false},
        {"held a level below", chain[1], chain[0], false},
        {"as deep as the climb goes", chain[x11::kTopLevelClimb - 1], chain[0], false},
        {"deeper", chain[x11::kTopLevelClimb], 0, false},
        {"the root", root, 0, false},
        {"a window gone", gone, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x11::ErrorTrap trap(*connection);
        EXPECT_EQ(x11::top_level_of(d, c.window), c.top);
        EXPECT_EQ(!trap.take("climb").has_value(), c.error);
    }
    XDestroyWindow(d, chain[0]);
    XSync(d, False);
}

}  // namespace
