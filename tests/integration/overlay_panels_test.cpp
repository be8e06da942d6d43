// The overlay panel operations on real GTK windows under Xvfb (no window manager), read back from
// the X server: panel hints, stacking levels kept by the shell, the capture-exclusion mark and the
// focus given without raising the program's other windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "commands/overlay_panels.h"
#include "platform/shell/panels.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
using testing_x11::WindowFacts;

constexpr const char* kPlain = "panels-plain";
constexpr const char* kOverlay = "panels-overlay";
constexpr const char* kPanel = "panels-panel";

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

long index_in(const std::vector<std::string>& order, const std::string& title) {
    auto it = std::ranges::find(order, title);
    return it == order.end() ? -1 : long(it - order.begin());
}

// Three hidden windows (an ordinary one, an overlay and a panel); `scenario` runs on its own thread
// and the run ends when it returns.
int run_with_windows(const std::function<void(const shell::App&)>& scenario) {
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><body style='background:#3060c0'></body>");
    harness.setups.push_back([scenario](shell::App& app) -> base::Status {
        int offset = 0;
        for (const char* title : {kPlain, kOverlay, kPanel}) {
            shell::WindowOptions options{.label = title, .title = title};
            options.inner_size = shell::LogicalSize{200, 150};
            options.position = shell::LogicalPosition{double(100 + offset), double(100 + offset)};
            options.visible = false;
            offset += 40;
            if (auto made = app.create_window(options); !made) return base::fail(made.error());
        }
        testing_shell::start_scenario(app, scenario);
        return {};
    });
    return harness.run();
}

shell::WindowId id_of(const shell::App& app, const char* label) {
    return *windows::run_on_main_thread_sync(app, [app, label] { return *app.window_by_label(label); });
}

void on_main(const shell::App& app, std::function<void()> step) { (void)windows::run_on_main_thread_sync(app, step); }

WindowFacts wait_mapped(const char* title, bool mapped = true) {
    return testing_x11::wait_for_window(title, [mapped](const WindowFacts& f) { return f.mapped == mapped; });
}

TEST(OverlayPanels, PanelsStandAboveOverlaysAboveOrdinaryWindowsWhateverIsShownLast) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    std::vector<std::string> after_plain, after_overlay, after_panel_again;
    WindowFacts panel, overlay, plain;
    int level_after_twice = 0;
    ASSERT_EQ(run_with_windows([&](const shell::App& app) {
                  const auto plain_id = id_of(app, kPlain), overlay_id = id_of(app, kOverlay),
                             panel_id = id_of(app, kPanel);
                  on_main(app, [&] {
                      commands::join_all_spaces_including_fullscreen(app, panel_id, true);
                      commands::join_all_spaces_including_fullscreen(app, panel_id, true);
                      level_after_twice = shell::window_level(app, panel_id);
                      commands::raise_above_dock(app, overlay_id);
                      commands::exclude_from_screen_capture(app, overlay_id);
                      (void)app.request(panel_id, shell::Show{});
                      (void)app.request(overlay_id, shell::Show{});
                  });
                  wait_mapped(kPanel);
                  overlay = wait_mapped(kOverlay);
                  panel = testing_x11::read_window(kPanel);
                  on_main(app, [&] { (void)app.request(plain_id, shell::Show{}); });
                  plain = wait_mapped(kPlain);
                  after_plain = testing_x11::stacking_order();
                  // Showing the overlay again brings it up, never above the panel.
                  on_main(app, [&] { (void)app.request(overlay_id, shell::Show{}); });
                  after_overlay = testing_x11::stacking_order();
                  on_main(app, [&] { (void)app.request(panel_id, shell::Hide{}); });
                  wait_mapped(kPanel, false);
                  on_main(app, [&] { (void)app.request(panel_id, shell::Show{}); });
                  wait_mapped(kPanel);
                  after_panel_again = testing_x11::stacking_order();
              }),
              0);

    EXPECT_EQ(level_after_twice, commands::kPanelLevel);
    for (const auto& order : {after_plain, after_overlay, after_panel_again}) {
        ASSERT_GE(index_in(order, kPlain), 0) << testing::PrintToString(order);
        EXPECT_LT(index_in(order, kPlain), index_in(order, kOverlay)) << testing::PrintToString(order);
        EXPECT_LT(index_in(order, kOverlay), index_in(order, kPanel)) << testing::PrintToString(order);
    }

    EXPECT_TRUE(has(panel.window_type, "_NET_WM_WINDOW_TYPE_UTILITY")) << testing::PrintToString(panel.window_type);
    EXPECT_EQ(panel.motif_decorations, 0);
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has(panel.net_wm_state, state)) << state;
    EXPECT_FALSE(panel.not_shared);

    EXPECT_TRUE(has(overlay.net_wm_state, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(overlay.not_shared);
    EXPECT_FALSE(has(plain.net_wm_state, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(plain.not_shared);
}

TEST(OverlayPanels, MakeKeyFocusesThePanelWithoutRaisingTheOtherWindows) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    std::string focused_before, focused_after;
    std::vector<std::string> before, after;
    ASSERT_EQ(run_with_windows([&](const shell::App& app) {
                  const auto plain_id = id_of(app, kPlain), overlay_id = id_of(app, kOverlay),
                             panel_id = id_of(app, kPanel);
                  on_main(app, [&] {
                      commands::join_all_spaces_including_fullscreen(app, panel_id, false);
                      (void)app.request(plain_id, shell::Show{});
                      (void)app.request(overlay_id, shell::Show{});
                      (void)app.request(panel_id, shell::Show{});
                  });
                  for (const char* title : {kPlain, kOverlay, kPanel}) wait_mapped(title);
                  testing_x11::focus_window(kPlain);
                  for (int i = 0; i < 200 && testing_x11::focused_title() != kPlain; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(25));
                  focused_before = testing_x11::focused_title();
                  before = testing_x11::stacking_order();
                  on_main(app, [&] { commands::make_panel_key_without_activating_app(app, panel_id); });
                  for (int i = 0; i < 200 && testing_x11::focused_title() != kPanel; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(25));
                  focused_after = testing_x11::focused_title();
                  after = testing_x11::stacking_order();
                  // Every operation on a window that is gone does nothing.
                  on_main(app, [&] {
                      constexpr shell::WindowId gone = 999999;
                      commands::join_all_spaces_including_fullscreen(app, gone, true);
                      commands::raise_above_dock(app, gone);
                      commands::exclude_from_screen_capture(app, gone);
                      commands::make_panel_key_without_activating_app(app, gone);
                  });
              }),
              0);
    EXPECT_EQ(focused_before, kPlain);
    EXPECT_EQ(focused_after, kPanel);
    // The ordinary window keeps its place: nothing but the panel moved.
    EXPECT_EQ(before, after);
    EXPECT_LT(index_in(after, kPlain), index_in(after, kPanel));
}

}  // namespace
