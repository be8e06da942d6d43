// The views of the post-capture panel, the capture launcher and the debugger: the program's own
// front end in the windows their commands build, under the production policy with the real
// dispatch behind them, each photographed from the screen (non-blank, the window's size).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "base/process.h"
#include "commands/capture_launcher.h"
#include "commands/debugger_window.h"
#include "commands/post_capture_hud.h"
#include "front_end.h"
#include "lib/shell_context.h"
#include "support/dispatched_shell.h"
#include "support/headless_display.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using namespace std::chrono_literals;

struct Shot {
    std::string title;
    testing_x11::WindowFacts facts;
    int width = 0, height = 0, colours = 0;
};

// The window's picture from the screen, retried while the page is still blank (a loaded machine
// may take a while to paint the first frame).
Shot photograph(const std::string& title, const fs::path& png) {
    // Waits only until the window is mapped; its X geometry, read at that moment, supplies the
    // crop rectangle and the window size the test checks afterwards.
    Shot shot{title, testing_x11::wait_for_window(title, [](const auto& f) { return f.mapped; })};
    const auto& f = shot.facts;
    // X geometry form WxH+X+Y, so a 360x280 window at (10, 20) gives 360x280+10+20 and import cuts
    // just that rectangle out of the root window.
    const std::string crop = std::to_string(f.width) + "x" + std::to_string(f.height) + "+" + std::to_string(f.x) +
                             "+" + std::to_string(f.y);
    // Up to 20 tries, one second apart, stopping once the picture has more than 16 colours. If
    // every try fails, the shot keeps the last values read (zeros if none), and the test's checks
    // report it.
    for (int attempt = 0; attempt < 20 && shot.colours <= 16; ++attempt) {
        std::this_thread::sleep_for(1s);
        (void)base::run({.program = "import", .args = {"-window", "root", "-crop", crop, "+repage", png.string()},
                         .timeout = 30s});
        // %w %h %k prints the image's width, height and count of distinct colours, separated by
        // spaces. A failed run keeps the previous values and simply tries again.
        auto out = base::run({.program = "identify", .args = {"-format", "%w %h %k", png.string()}, .timeout = 30s});
        if (!out || !out->success()) continue;
        std::istringstream in(out->stdout_bytes);
        in >> shot.width >> shot.height >> shot.colours;
    }
    return shot;
}

TEST(HudViews, EachWindowShowsItsViewAtItsSize) {
    // An empty answer means the test runs inside the headless session; anything else is the reason
    // it does not.
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_x11::reset_monitors();
    auto table = std::make_shared<const assets::EmbeddedTable>(assets::embedded::front_end());
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(table));
    // The shell configuration derived from the embedded front end; its assets and access are
    // copied into the harness's config below so each window loads those pages under that policy.
    auto bound = lib::shell_config(context);
    ASSERT_TRUE(bound) << bound.error();
    // Pictures land in web-screens, next to the web build's directory; create_directories does
    // nothing if it already exists.
    const fs::path screens = fs::path(MIVOR_WEB_DIST).parent_path() / "web-screens";
    fs::create_directories(screens);

    testing_shell::DispatchedShell s;
    s.harness.adjust = [&](shell::ShellConfig& config) {
        config.assets = bound->assets;
        config.access = bound->access;
    };
    std::vector<Shot> shots;
    std::vector<std::string> failures;
    // The setup starts a detached thread so the main thread stays free to run the event loop, and
    // every window step is sent back to it with run_on_main_thread_sync. shots and failures are
    // captured by reference and read only after harness.run returns, which follows app.exit.
    s.harness.setups.push_back([&](shell::App& app) -> base::Status {
        std::thread([&, app] {
            testing_x11::warp_pointer(200, 200);
            const commands::PostCaptureHudPayload payload{.share_id = "s1",
                                                          .viewer_url = "https://view.example/s1",
                                                          .title = "Quarterly review",
                                                          .content_type = "video/mp4",
                                                          .processing_state = "processing",
                                                          .processing_phase = "transcribing"};
            // The order here must match the expected sizes listed after the run: panel, launcher,
            // debugger.
            const std::pair<std::string, std::function<base::Status()>> windows[] = {
                {"Mivor", [&] { return commands::show_post_capture_hud_sync(app, payload); }},
                {"New Mivo", [&] { return commands::show_capture_launcher_for(app); }},
                {"Mivor Debugger", [&] { return commands::show_debugger_window_sync(app); }},
            };
            for (const auto& [title, show] : windows) {
                auto shown = windows::run_on_main_thread_sync(app, show);
                // A failed show is recorded but the window is still photographed, so the run keeps
                // one shot per entry.
                if (!shown) failures.push_back(title + ": " + shown.error());
                shots.push_back(photograph(title, screens / (title + ".png")));
                // One window on screen at a time, so no picture holds another.
                (void)windows::run_on_main_thread_sync(app, [&] {
                    // Maps the window title back to the label the command registered, so the
                    // window just photographed is hidden before the next one appears.
                    if (auto w = app.window_by_label(title == "Mivor"       ? commands::kPostCaptureHudLabel
                                                     : title == "New Mivo" ? commands::kCaptureLauncherLabel
                                                                           : commands::kDebuggerLabel))
                        (void)app.request(*w, shell::Hide{});
                });
            }
            // Ends the harness's run with exit code 0, which the assertion below expects.
            app.exit(0);
        }).detach();
        return {};
    });
    ASSERT_EQ(s.harness.run(180s), 0);
    // gtest evaluates the streamed message only when the expectation fails, so front() is only
    // reached when failures holds at least one entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Expected sizes in window order: panel 360×280, launcher 430×650, debugger 1080×760.
    const std::pair<int, int> sizes[] = {{360, 280}, {430, 650}, {1080, 760}};
    ASSERT_EQ(shots.size(), 3u);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(shots[i].title);
        // Both the size X reports for the window and the size of the captured picture must match.
        EXPECT_EQ(std::pair(shots[i].facts.width, shots[i].facts.height), sizes[i]);
        EXPECT_EQ(std::pair(shots[i].width, shots[i].height), sizes[i]);
        EXPECT_GT(shots[i].colours, 16) << "the window is blank";
    }
}

}  // namespace
