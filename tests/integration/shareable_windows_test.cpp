// The windows shareable_content() reads from the X server: titles made valid text, the owning
// program from WM_CLASS and _NET_WM_PID, frames (a window manager's frame included), layers,
// on-screen state, the sharing mark, and the stacking order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/shareable_content.h"
#include "capture_fixture.h"

namespace {

using platform::capture::Application;
using platform::capture::Rect;
using platform::capture::Window;
using testing_x11::kTitleBarHeight;
using testing_x11::PatternWindows;
using testing_x11::TestWindow;

// Application fields with the helper's pid filled in later; nullopt for no application.
struct Owner {
    std::string name, identifier;
    bool pid;
};

struct Case {
    const char* name;
    TestWindow window;
    std::string title;
    std::optional<Owner> owner;
    Rect frame;
    int32_t layer = platform::capture::kNormalLayer;
    bool on_screen = true;
    bool shared = true;
};

std::vector<Case> cases() {
    using namespace platform::capture;
    return {
        {"titled application window",
         {.x = 10, .y = 20, .width = 300, .height = 200, .title = "Pattern — ünïcode",
          .instance = "mivor-test", .klass = "MivorTest"},
         "Pattern — ünïcode", Owner{"MivorTest", "mivor-test", true}, {10, 20, 300, 200}},
        {"latin-1 WM_NAME",
         {.x = 30, .y = 40, .width = 100, .height = 100, .wm_name = "Caf\xe9", .pid = false},
         "Café", std::nullopt, {30, 40, 100, 100}},
        {"UTF-8 in WM_NAME",
         {.x = 30, .y = 40, .width = 100, .height = 100, .wm_name = "Caf\xc3\xa9", .pid = false},
         "Café", std::nullopt, {30, 40, 100, 100}},
        {"ill-formed _NET_WM_NAME",
         {.width = 100, .height = 100, .net_wm_name = "ab\xff" "cd", .pid = false},
         "ab\xef\xbf\xbd" "cd", std::nullopt, {0, 0, 100, 100}},
        {"_NET_WM_NAME before WM_NAME",
         {.width = 100, .height = 100, .title = "new", .wm_name = "old"},
         "new", Owner{"", "", true}, {0, 0, 100, 100}},
        {"untitled, pid only", {.x = 5, .y = 6, .width = 70, .height = 80}, "",
         Owner{"", "", true}, {5, 6, 70, 80}},
        {"dock", {.width = 800, .height = 30, .type = "dock"}, "", Owner{"", "", true},
         {0, 0, 800, 30}, kDockLayer},
        {"desktop", {.width = 800, .height = 600, .type = "desktop"}, "", Owner{"", "", true},
         {0, 0, 800, 600}, kDesktopLayer},
        {"notification", {.width = 300, .height = 80, .type = "notification"}, "",
         Owner{"", "", true}, {0, 0, 300, 80}, kNotificationLayer},
        {"tooltip", {.width = 100, .height = 20, .type = "tooltip"}, "", Owner{"", "", true},
         {0, 0, 100, 20}, kPopupLayer},
        {"override-redirect menu", {.width = 150, .height = 200, .override_redirect = true}, "",
         Owner{"", "", true}, {0, 0, 150, 200}, kPopupLayer},
        {"unmapped", {.x = 1, .y = 2, .width = 100, .height = 100, .mapped = false}, "",
         Owner{"", "", true}, {1, 2, 100, 100}, kNormalLayer, false},
        {"inside a window manager's frame",
         {.x = 400, .y = 300, .width = 200, .height = 100, .title = "framed", .framed = true},
         "framed", Owner{"", "", true}, {400, 300, 200, 100 + kTitleBarHeight}},
        // fluxbox and i3 make their frames override-redirect: the client's WM_STATE says it is an
        // application window all the same.
        {"inside an override-redirect frame",
         {.x = 50, .y = 300, .width = 200, .height = 100, .title = "or-framed", .override_redirect = true,
          .framed = true},
         "or-framed", Owner{"", "", true}, {50, 300, 200, 100 + kTitleBarHeight}},
        // Its program is not the one that records: its mark does not count (see
        // SharingMarkCountsOnlyOnThisProcesssWindows).
        {"marked by another program", {.width = 100, .height = 100, .title = "secret", .marked = true},
         "secret", Owner{"", "", true}, {0, 0, 100, 100}, kNormalLayer, true, true},
    };
}

using ShareableWindowsTest = testing_x11::CaptureTest;

// Every case window is shown in one call and the windows are listed once; each row then finds its
// window by id, because the listing follows the stacking order rather than the order of the rows.
TEST_F(ShareableWindowsTest, AreReadAsTheirProgramsDescribeThem) {
    const auto all = cases();
    std::vector<TestWindow> windows_shown;
    // The windows are pushed in row order, so shown->ids()[i] is the id of the window made from
    // all[i], and the lookup below depends on that.
    for (const auto& c : all) windows_shown.push_back(c.window);
    auto shown = PatternWindows::show(windows_shown);
    ASSERT_TRUE(shown.has_value()) << shown.error();

    // One listing taken after all the windows exist has to describe every row, so the rows are
    // checked against a single shared snapshot.
    auto content = platform::capture::shareable_content();
    ASSERT_TRUE(content.has_value()) << content.error();
    // There is at least one display, checked as a guard before the per-window checks.
    EXPECT_FALSE(content->displays.empty());
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        // The row's name is attached to every failure inside this iteration, so a mismatch names
        // the case that produced it.
        SCOPED_TRACE(c.name);
        // The search is by the X id the helper returned, so other windows already on the display
        // do not matter.
        const auto found =
            std::find_if(content->windows.begin(), content->windows.end(),
                         [&](const Window& w) { return w.id == shown->ids()[i]; });
        // ASSERT stops this iteration before `found` would be dereferenced past the end.
        ASSERT_NE(found, content->windows.end()) << "not listed";
        EXPECT_EQ(found->title, c.title);
        // A nullopt owner means the window must carry no application at all. That is different
        // from the untitled rows, which still carry an application with an empty name and
        // identifier because their pid is set.
        if (c.owner) {
            ASSERT_TRUE(found->application.has_value());
            EXPECT_EQ(found->application->name, c.owner->name);
            EXPECT_EQ(found->application->identifier, c.owner->identifier);
            // With Owner::pid true the expected value is the helper's pid cast to uint32_t; with
            // false the application must report no pid.
            EXPECT_EQ(found->application->pid,
                      c.owner->pid ? std::optional<uint32_t>(uint32_t(shown->pid()))
                                   : std::nullopt);
        } else {
            EXPECT_FALSE(found->application.has_value());
        }
        // For the two framed rows the expected height is the client height plus kTitleBarHeight,
        // for example 100 + kTitleBarHeight, and x and y are the client's; so the reported frame
        // includes the frame around the client.
        EXPECT_EQ(found->frame, c.frame);
        EXPECT_EQ(found->layer, c.layer);
        EXPECT_EQ(found->on_screen, c.on_screen);
        // The "marked by another program" row expects shared to stay true even though its mark is
        // set.
        EXPECT_EQ(found->shared, c.shared);
    }
}

// The windows are shown bottom first, so each later one is expected to stack above the earlier
// ones; the listing must name them top first.
TEST_F(ShareableWindowsTest, TopOfTheStackComesFirst) {
    auto shown = PatternWindows::show({{.title = "bottom"}, {.title = "middle"}, {.title = "top"}});
    ASSERT_TRUE(shown.has_value()) << shown.error();
    auto content = platform::capture::shareable_content();
    ASSERT_TRUE(content.has_value()) << content.error();
    std::vector<std::string> order;
    // Only the three windows shown here are kept, and the listing's relative order among them is
    // preserved, so unrelated windows on the display cannot break the comparison.
    for (const auto& w : content->windows)
        if (std::find(shown->ids().begin(), shown->ids().end(), w.id) != shown->ids().end())
            order.push_back(w.title);
    EXPECT_EQ(order, (std::vector<std::string>{"top", "middle", "bottom"}));
}

// The mark counts on the windows of the process that lists (and records), and on no other
// program's window, whoever set it: another program could otherwise hide any window.
TEST_F(ShareableWindowsTest, SharingMarkCountsOnlyOnThisProcesssWindows) {
    // The same toggle sequence runs for a window made here and for one made by a separate process;
    // only the reading after hiding differs between the two.
    for (const auto made_by : {testing_x11::MadeBy::ThisProcess, testing_x11::MadeBy::OtherProcess}) {
        // `ours` also selects the expected middle reading: false for this process's window,
        // unchanged true for the other program's.
        const bool ours = made_by == testing_x11::MadeBy::ThisProcess;
        SCOPED_TRACE(ours ? "this process's window" : "another program's window");
        auto shown = PatternWindows::show({{.title = "toggled"}}, {}, made_by);
        ASSERT_TRUE(shown.has_value()) << shown.error();
        // The helper shows exactly one window here, so index 0 is the window that gets toggled.
        const uint32_t id = shown->ids()[0];
        // The windows are listed again on each call so every reading sees the mark as it is at
        // that moment. It returns nullopt when listing fails or the window is missing, and nullopt
        // never equals a bool expectation, so either case fails the check.
        auto shared_now = [&]() -> std::optional<bool> {
            auto content = platform::capture::shareable_content();
            if (!content) return std::nullopt;
            for (const auto& w : content->windows)
                if (w.id == id) return w.shared;
            return std::nullopt;
        };
        EXPECT_EQ(shared_now(), true);
        // Setting the mark succeeds on either window; on another program's window it simply has no
        // effect on `shared`.
        ASSERT_TRUE(platform::capture::set_window_shared(id, false).has_value());
        EXPECT_EQ(shared_now(), !ours);
        // Clearing the mark again has to restore shared = true for both kinds of window, so the
        // loop leaves no marked window behind.
        ASSERT_TRUE(platform::capture::set_window_shared(id, true).has_value());
        EXPECT_EQ(shared_now(), true);
    }

    // An id with no window behind it makes the call fail, and the error has to carry the X error
    // name after its own prefix.
    auto missing = platform::capture::set_window_shared(12345, false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("set window sharing: BadWindow")) << missing.error();
}

}  // namespace
