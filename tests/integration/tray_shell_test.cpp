// The program's tray on a real shell, driven as a desktop panel drives it over the session bus:
// a capture item hands its leaf id to the main window's page, a copy item puts the link on the
// clipboard another program reads, the icon's right click shows the main window, and "Quit
// Mivor" ends the application through the quit flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json/write.h"
#include "base/process.h"
#include "lib/main_page.h"
#include "lib/run_events.h"
#include "lib/tray_steps.h"
#include "main_visibility/main_visibility.h"
#include "main_visibility/state.h"
#include "platform_bindings/tray_bindings.h"
#include "support/headless_display.h"
#include "support/main_loop.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "tray/build.h"

namespace {

using namespace std::chrono_literals;
namespace shell = platform::shell;
using testing_support::HostMenuItem;
using testing_support::spin_until;

std::optional<int> id_of(testing_support::StatusNotifierHost& host, const std::string& service, const std::string& label) {
    auto layout = host.menu_layout(service);
    if (!layout) return std::nullopt;
    auto it = std::ranges::find_if(*layout, [&](const HostMenuItem& m) { return m.label == label; });
    if (it == layout->end()) return std::nullopt;
    return it->id;
}

// What another program pastes: the clipboard read by xclip, while this thread keeps answering
// the selection request.
std::string paste() {
    auto xclip = base::Child::spawn({.program = "xclip", .args = {"-o", "-selection", "clipboard"}},
                                    {.out = base::StdioMode::Pipe, .err = base::StdioMode::Null});
    if (!xclip) return "<" + xclip.error() + ">";
    const bool ended = spin_until([&] { return xclip->try_wait().value_or(std::nullopt).has_value(); }, 20s);
    if (!ended) return "<xclip still running>";
    return xclip->take_stdout();
}

TEST(TrayShell, MenuChoicesCaptureCopyShowAndQuit) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    auto host = testing_support::StatusNotifierHost::start();
    ASSERT_TRUE(host.has_value()) << host.error();

    std::vector<std::string> fired;
    bool page_ready = false;
    std::string copied, service;
    bool shown_by_right_click = false;
    std::function<void()> wait_for_capture;
    std::function<void(const shell::App&)> continue_after_capture;
    testing_shell::ShellHarness harness;
    harness.page("/index.html", testing_shell::script_page(
                                    "window.__mivorHotkeyCapture = id => ipc.invoke('fired', {id});\n"
                                    "await ipc.emit('mivor:page-ready', null);\n"
                                    "await ipc.invoke('page_ready', {});"));
    harness.commands["fired"] = [&](shell::App&, shell::Invocation& call) {
        fired.push_back(call.args().object() ? base::json::to_compact(call.args()) : "?");
        call.resolver.json(nullptr);
    };
    harness.commands["page_ready"] = [&](shell::App&, shell::Invocation& call) {
        page_ready = true;
        call.resolver.json(nullptr);
    };
    harness.setups.push_back([](shell::App& app) -> base::Status {
        app.manage(main_visibility::MainHiddenState{});
        lib::install_main_page_gate(app);
        auto made = app.create_window({.label = "main", .inner_size = shell::LogicalSize{400, 300}, .visible = false});
        if (!made) return base::fail(made.error());
        return lib::build_program_tray(app, platform_bindings::tray_desktop());
    });
    harness.run_handlers.push_back(lib::run_event_handler({
        .is_recording = [] { return false; },
        .quit_confirmed = tray::quit_confirmed,
        .request_quit = [](const shell::App& app) { (void)tray::request_quit(app); },
    }));
    harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
        if (!std::holds_alternative<shell::Ready>(event)) return;
        (void)app.post_queued([&, app] {
            if (!spin_until([&] { return page_ready && !(*host)->items().empty(); }, 60s)) return app.exit(3);
            service = (*host)->items().front();
            auto tray = tray::find(app);
            tray::update_auth(*tray, true);
            tray::record_mivo(*tray, "https://m.example/v/abc", std::nullopt);
            tray::record_mivo(*tray, "https://m.example/v/def", std::nullopt);

            std::optional<int> record;
            spin_until([&] { return (record = id_of(**host, service, "Record Screen")).has_value(); });
            if (!record || !(*host)->menu_event(service, *record, "clicked")) return app.exit(4);
            // The capture may wait for the page's ready word, and is then handed over by a task
            // queued behind this one: the rest runs once it has been, or the time is up.
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            wait_for_capture = [&, app, deadline] {
                spin_until([&] { return !fired.empty(); }, 100ms);
                if (fired.empty() && std::chrono::steady_clock::now() < deadline)
                    return (void)app.post_queued(wait_for_capture);
                continue_after_capture(app);
            };
            (void)app.post_queued(wait_for_capture);
        });
    });
    continue_after_capture = [&](const shell::App& app) {
        {
            std::optional<int> copy = id_of(**host, service, "Copy Link — Mivo def");
            if (!copy || !(*host)->menu_event(service, *copy, "clicked")) return app.exit(5);
            spin_until([&] { return (copied = paste()) == "https://m.example/v/def"; }, 20s);

            // The desktop's context-menu request is the icon's right click: the main window shows.
            const auto main = app.window_by_label("main");
            (void)(*host)->item_call(service, "ContextMenu", 10, 10);
            shown_by_right_click = spin_until([&] { return app.is_visible(*main).value_or(false); }, 20s);

            std::optional<int> quit = id_of(**host, service, "Quit Mivor");
            if (!quit || !(*host)->menu_event(service, *quit, "clicked")) return app.exit(6);
        }
    };
    EXPECT_EQ(harness.run(120s), 0);
    wait_for_capture = nullptr;  // it holds the application
    harness.app.reset();

    EXPECT_EQ(fired, std::vector<std::string>{"{\"id\":\"video.capture\"}"});
    EXPECT_EQ(copied, "https://m.example/v/def");
    EXPECT_TRUE(shown_by_right_click);
    // With the application gone its status item is gone from the bus too.
    EXPECT_TRUE(spin_until([&] {
        auto read = (*host)->item_property(service, "ToolTip");
        return !read.has_value();
    }, 20s));
}

}  // namespace
