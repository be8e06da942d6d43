// Window options and requests of the shell as the X server sees them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "support/headless_display.h"
#include "support/process_children.h"
#include "support/x11_window_facts.h"
#include "support/shell_fixture.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
using namespace std::chrono_literals;

// Makes one window with every styling option set and one plain window. A worker thread then waits
// for the X server to show both, moves and resizes the styled one, reads its geometry back through
// the toolkit, makes it click-through and exits. The snapshots are filled before app.exit(0) ends
// harness.run, so the assertions below read finished values.
TEST(ShellWindows, OptionsReadBackThroughX11) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><body style='background: transparent'></body>");
    testing_x11::WindowFacts plain, styled, moved, through;
    shell::PhysicalPosition reported_position;
    shell::PhysicalSize reported_size;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        auto id = app.create_window({.label = "styled",
                                     .title = "mivor-styled",
                                     .inner_size = shell::LogicalSize{320, 240},
                                     .position = shell::LogicalPosition{200, 150},
                                     .transparent = true,
                                     .decorations = false,
                                     .always_on_top = true,
                                     .focused = false,
                                     .skip_taskbar = true,
                                     .visible_on_all_workspaces = true});
        if (!id) return base::fail(id.error());
        (void)app.create_window({.label = "plain", .title = "mivor-plain", .inner_size = shell::LogicalSize{200, 100},
                                 .position = shell::LogicalPosition{10, 20}});
        // The thread is detached and writes the test's locals by reference. That works only
        // because every write comes before app.exit(0), and the test body waits on harness.run.
        std::thread([&, app, id = *id] {
            // The predicates require the requested x and width. A snapshot taken while a window
            // still sits at some other geometry is therefore not accepted.
            styled = testing_x11::wait_for_window("mivor-styled", [](auto& f) { return f.x == 200 && f.width == 320; });
            plain = testing_x11::wait_for_window("mivor-plain", [](auto& f) { return f.x == 10 && f.width == 200; });
            (void)app.request(id, shell::SetPosition{{640, 480}});
            (void)app.request(id, shell::SetSize{{500, 300}});
            // Seeing x 640 and width 500 on the server confirms that both requests were applied
            // before the toolkit is asked.
            moved = testing_x11::wait_for_window("mivor-styled", [](auto& f) { return f.x == 640 && f.width == 500; });
            // The server has the new geometry; the toolkit learns it from the ConfigureNotify it
            // has yet to read, so ask again until that has happened (or two seconds pass).
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            do {
                (void)windows::run_on_main_thread_sync(app, [&, app, id] {
                    reported_position = *app.outer_position(id);
                    reported_size = *app.inner_size(id);
                });
                // Both values must match before the loop stops. After two seconds it keeps the
                // last reading, and the assertions below then show the mismatch.
                if (reported_size == shell::PhysicalSize{500, 300} &&
                    reported_position == shell::PhysicalPosition{640, 480})
                    break;
                std::this_thread::sleep_for(20ms);
            } while (std::chrono::steady_clock::now() < deadline);
            (void)windows::run_on_main_thread_sync(app, [app, id] { (void)app.set_ignore_cursor_events(id, true); });
            // Zero input rectangles is how the server shows that the window takes no pointer input
            // at all.
            through = testing_x11::wait_for_window("mivor-styled", [](auto& f) { return f.input_rectangles == 0; });
            app.exit(0);
        }).detach();
        return {};
    });
    ASSERT_EQ(harness.run(), 0);

    ASSERT_TRUE(styled.found);
    // The logical sizes requested come back unchanged in server pixels because the only monitor
    // has scale 1.0, as the next test asserts.
    EXPECT_EQ((std::array{styled.x, styled.y, styled.width, styled.height}), (std::array{200, 150, 320, 240}));
    // The session runs no compositing manager: an alpha visual would show the clear parts black.
    EXPECT_EQ(styled.depth, 24) << "a transparent window keeps the screen's visual without a compositor";
    EXPECT_EQ(styled.motif_decorations, 0);
    // Each styling option shows up as a window-manager state, compared as an ordered list.
    // skip_taskbar accounts for both SKIP_PAGER and SKIP_TASKBAR, always_on_top for ABOVE, and
    // visible_on_all_workspaces for STICKY.
    EXPECT_EQ(styled.net_wm_state, (std::vector<std::string>{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_PAGER",
                                                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY"}));
    ASSERT_TRUE(plain.found);
    EXPECT_EQ((std::array{plain.x, plain.y, plain.width, plain.height}), (std::array{10, 20, 200, 100}));
    EXPECT_EQ(plain.depth, 24);
    EXPECT_TRUE(plain.net_wm_state.empty());
    // The plain window keeps its decorations, so its motif hint is nonzero, unlike the styled
    // window's 0.
    EXPECT_NE(plain.motif_decorations, 0);
    EXPECT_EQ((std::array{moved.x, moved.y, moved.width, moved.height}), (std::array{640, 480, 500, 300}));
    EXPECT_EQ(reported_position, (shell::PhysicalPosition{640, 480}));
    EXPECT_EQ(reported_size, (shell::PhysicalSize{500, 300}));
    EXPECT_EQ(through.input_rectangles, 0) << "click-through leaves no input area";
}

// Queries the monitor and cursor functions from setup, before any window exists, and exits at
// once. warp_pointer first puts the pointer at 123,45 so cursor_position has a known answer.
TEST(ShellWindows, MonitorsAndCursorMatchTheServer) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    std::vector<shell::Monitor> monitors;
    std::optional<shell::Monitor> primary, under;
    shell::PhysicalPosition cursor;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        testing_x11::warp_pointer(123, 45);
        monitors = app.monitors();
        primary = app.primary_monitor();
        cursor = app.cursor_position();
        under = app.monitor_at(cursor);
        app.exit(0);
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].position, (shell::PhysicalPosition{0, 0}));
    // The headless session has a single 3840x1080 screen at the origin.
    EXPECT_EQ(monitors[0].size, (shell::PhysicalSize{3840, 1080}));
    EXPECT_EQ(monitors[0].scale, 1.0);
    // under is only checked for presence: 123,45 lies inside the only monitor.
    ASSERT_TRUE(primary && under);
    EXPECT_EQ(primary->size, monitors[0].size);
    EXPECT_EQ(cursor, (shell::PhysicalPosition{123, 45}));
}

}  // namespace

// Matches the kernel's process name, which is cut to 15 characters, so "WebKitWebProcess" appears
// as "WebKitWebProces".
std::set<pid_t> web_processes_of_this_process() { return testing_process::children_named(::getpid(), "WebKitWebProces"); }

// Three hidden windows each get an init script that stores their own label in window.__tag. Each
// page reports that tag back, and the test counts how many web processes this run added.
TEST(ShellWindows, AWindowSharingAnotherJoinsItsWebProcessWithItsOwnScripts) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    // Earlier tests in this process may leave theirs behind for a while.
    const auto before = web_processes_of_this_process();
    testing_shell::ShellHarness harness;
    harness.page("/index.html", testing_shell::script_page("await ipc.invoke('tag', {tag: window.__tag});"));
    std::map<std::string, std::string> tags;
    std::size_t processes = 0;
    harness.commands["tag"] = [&](shell::App& app, shell::Invocation& call) {
        const auto* object = call.args().object();
        const auto* tag = object ? base::json::find(*object, "tag") : nullptr;
        tags[call.caller.window_label] = tag && tag->string() ? *tag->string() : "<none>";
        call.resolver.json(nullptr);
        // Processes are counted only once all three windows have reported. Only pids absent from
        // the earlier snapshot count.
        if (tags.size() < 3) return;
        for (pid_t pid : web_processes_of_this_process()) processes += before.contains(pid) ? 0 : 1;
        app.exit(0);
    };
    harness.setups.push_back([](shell::App& app) -> base::Status {
        const auto tagged = [](std::string label, std::optional<std::string> share) {
            return shell::WindowOptions{.label = label,
                                        .title = "mivor-" + label,
                                        .inner_size = shell::LogicalSize{200, 100},
                                        .visible = false,
                                        .init_scripts = {"window.__tag = '" + label + "';"},
                                        .share_process_with = std::move(share)};
        };
        // "first" is created before "joined" names it. "alone" names a label no window has, and it
        // still gets built rather than failing.
        for (auto options : {tagged("first", std::nullopt), tagged("joined", "first"), tagged("alone", "missing")})
            if (auto built = app.create_window(options); !built) return base::fail(built.error());
        return {};
    });
    ASSERT_EQ(harness.run(), 0);

    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"first", "first"}, {"joined", "joined"}, {"alone", "alone"}}));
    EXPECT_EQ(processes, 2u) << "\"joined\" shares the web process of \"first\"; a missing label gives one of its own";
}

