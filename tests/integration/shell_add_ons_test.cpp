// The program's shell add-ons called from a real page: notifications reach a Notifications service
// on the session bus, the opener refuses what it must not hand on, the process add-on ends the run
// with the page's code, and the saved window state brings a window back where it was.
#include <gtest/gtest.h>

#include <thread>

#include "app_context/app_context.h"
#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "lib/add_ons.h"
#include "lib/window_state_filter.h"
#include "platform/shell/dialog_add_on.h"
#include "platform/shell/notifications.h"
#include "platform/shell/opener.h"
#include "platform/shell/process_add_on.h"
#include "platform/shell/window_state.h"
#include "support/dispatched_shell.h"
#include "support/headless_display.h"
#include "support/notification_server.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace shell = platform::shell;
using base::json::Value;
using testing_shell::field;

// Registers a "report" command that stores the page's arguments, answers null so the page's
// promise resolves, and ends the run with 0. It also adds a setup that makes one 320x240 "main"
// window. `report` is captured by reference and must outlive harness.run(); an exit code of 0
// tells a test that the page reached its report.
void report_and_exit(testing_shell::ShellHarness& harness, Value& report) {
    harness.commands["report"] = [&report](shell::App& app, shell::Invocation& call) {
        report = call.args();
        call.resolver.json(nullptr);
        app.exit(0);
    };
    // If the window cannot be made, the setup returns the failure, so the run fails instead of
    // waiting for a report that never comes.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .inner_size = shell::LogicalSize{320, 240}});
        if (!made) return base::fail(made.error());
        return {};
    });
}

// Each call's answer (or "error: " and its text) under its key.
std::string calls_page(const std::string& calls) {
    // `calls` is JavaScript array text spliced in verbatim; each entry is [key, command, args]. A
    // rejected call is stored as 'error: ' plus the message, so field() returns it as a quoted
    // JSON string, for example "\"error: missing field `title`\"".
    return testing_shell::script_page("const r = {};\nconst calls = " + calls + R"JS(;
      for (const [key, command, args] of calls) {
        try { r[key] = await ipc.invoke(command, args); } catch (e) { r[key] = 'error: ' + e; }
      }
      await ipc.invoke('report', r);)JS");
}

// A notification server is started on the session bus first, so the add-on has a real service to
// deliver to and the test can read what arrived.
TEST(ShellAddOns, NotificationsGoToTheDesktopsNotificationService) {
    // An empty string from outside_headless_session() is required before the test touches the
    // display or the bus.
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto server = testing_support::NotificationServer::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    // The string given to the add-on is expected to reach the server as app_name in each
    // notification.
    harness.add_ons.push_back(shell::notification_add_on("Mivor"));
    harness.page("/index.html", calls_page(R"JS([
        ['granted', 'plugin:notification|is_permission_granted', {}],
        ['state', 'plugin:notification|permission_state', {}],
        ['sent', 'plugin:notification|notify', {options: {title: 'Upload done', body: 'Link copied'}}],
        ['shown', 'plugin:notification|show', {title: 'Saved'}],
        ['untitled', 'plugin:notification|notify', {options: {body: 'no title'}}],
        ['active', 'plugin:notification|get_active', {}],
      ])JS"));
    // The run returns 0 only if the page got as far as "report"; on failure the compact report is
    // printed to show how far it got.
    ASSERT_EQ(harness.run(), 0) << base::json::to_compact(report);
    EXPECT_EQ(field(report, "granted"), "true");
    EXPECT_EQ(field(report, "state"), R"("granted")");
    EXPECT_EQ(field(report, "sent"), "null");
    EXPECT_EQ(field(report, "shown"), "null");
    // A notify call without a title is rejected while its arguments are read, so it never reaches
    // the bus.
    EXPECT_EQ(field(report, "untitled"), R"("error: missing field `title`")");
    EXPECT_EQ(field(report, "active"), "[]");
    const auto got = (*server)->received();
    // Exactly two notifications arrive: 'sent' and then 'shown'. The 'untitled' call is absent,
    // and the permission and get_active queries send nothing.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].app_name, "Mivor");
    EXPECT_EQ(got[0].summary, "Upload done");
    EXPECT_EQ(got[0].body, "Link copied");
    // desktop_entry is expected in lower case, although the add-on was given the capitalised name.
    EXPECT_EQ(got[0].desktop_entry, "mivor");
    EXPECT_EQ(got[1].summary, "Saved");
}

// Each refusal is checked by its exact error text, which also shows which check turned the request
// away.
TEST(ShellAddOns, TheOpenerHandsOnNothingItMustNot) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(nullptr));
    // The program's own bindings supply the url_allowed rule, so the URL refusals below come from
    // the program's policy, not from the harness.
    auto bindings = lib::program_add_on_bindings(context, {"mivor"}, nullptr);
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    harness.add_ons.push_back(shell::opener_add_on({.url_allowed = bindings.url_allowed}));
    // `missing` is never written, while `present` is written below, so only `present` gets past
    // the existence check and reaches the file manager step.
    const std::string missing = (dir.path() / "gone.mp4").string();
    const std::string present = (dir.path() / "kept.mp4").string();
    ASSERT_TRUE(base::write_file_atomic(present, "movie").has_value());
    harness.page("/index.html", calls_page(R"JS([
        ['file', 'plugin:opener|open_url', {url: 'file:///etc/passwd'}],
        ['settings', 'plugin:opener|open_url', {url: 'x-apple.systempreferences:com.apple.preference.security'}],
        ['tel', 'plugin:opener|open_url', {url: 'tel:+100'}],
        ['chosen', 'plugin:opener|open_url', {url: 'https://mivor.example/', with: 'xterm -e id'}],
        ['noUrl', 'plugin:opener|open_url', {}],
        ['reveal', 'plugin:opener|reveal_item_in_dir', {paths: [')JS" + missing + R"JS(']}],
        ['relative', 'plugin:opener|reveal_item_in_dir', {path: 'movie.mp4'}],
        ['unshown', 'plugin:opener|reveal_item_in_dir', {paths: [')JS" + present + R"JS(']}],
      ])JS"));
    ASSERT_EQ(harness.run(), 0) << base::json::to_compact(report);
    // A file: URL is refused by url_allowed.
    EXPECT_EQ(field(report, "file"), R"("error: Not allowed to open url file:///etc/passwd")");
    // Allowed by the access table's scope, but nothing on this desktop answers it.
    EXPECT_EQ(field(report, "settings"),
              R"("error: Not allowed to open url x-apple.systempreferences:com.apple.preference.security")");
    // A tel: URL is refused in the same way.
    EXPECT_EQ(field(report, "tel"), R"("error: Not allowed to open url tel:+100")");
    // A 'with' program is refused outright, even for an https URL, so no command line from the
    // page is ever run.
    EXPECT_EQ(field(report, "chosen"), R"("error: opening with a chosen program is not supported")");
    EXPECT_EQ(field(report, "noUrl"), R"("error: missing field `url`")");
    // The existence check reports the full missing path.
    EXPECT_EQ(field(report, "reveal"), "\"error: path does not exist: " + missing + "\"");
    // A relative path is refused before any lookup, and the error echoes it as given.
    EXPECT_EQ(field(report, "relative"), R"("error: path is not absolute: movie.mp4")");
    // The session has no file manager and nothing that opens a folder: the reveal says so.
    EXPECT_TRUE(field(report, "unshown").starts_with("\"error: no file manager shows " + dir.path().string() + ": "))
        << field(report, "unshown");
}

// The process add-on's restart calls the callback given here instead of restarting anything; exit
// then ends harness.run() with the page's code.
TEST(ShellAddOns, ProcessExitEndsTheRunWithThePagesCodeAndRestartIsTheProgramsChoice) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    // `restarts` is captured by reference and is read only after run() has returned.
    int restarts = 0;
    harness.add_ons.push_back(shell::process_add_on([&](const shell::App&) { ++restarts; }));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        if (auto made = app.create_window({.label = "main"}); !made) return base::fail(made.error());
        return {};
    });
    harness.page("/index.html", testing_shell::script_page(R"JS(
        await ipc.invoke('plugin:process|restart', {});
        await ipc.invoke('plugin:process|exit', {code: 7});)JS"));
    // 7 comes straight from the page's {code: 7}, which shows that exit's argument becomes the
    // run's result.
    EXPECT_EQ(harness.run(), 7);
    // One restart call from the page reaches the callback exactly once, and the page then goes on
    // to its exit call.
    EXPECT_EQ(restarts, 1);
}

// First run: the main window is moved and resized, a window placed by code is moved too; the file
// keeps only the main window. Second run: the main window comes back where it was left.
TEST(ShellAddOns, SavedWindowStateRestoresTrackedWindowsOnly) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    // Both runs point the add-on at the same file under a "data" folder of the temp directory, so
    // the second run reads what the first one wrote.
    const auto file = dir.path() / "data" / shell::kWindowStateFile;
    // Both runs get the same add-on and the same two windows; `then` runs inside the setup after
    // both windows exist, so it can look them up by label.
    auto make_harness = [&](testing_shell::ShellHarness& harness, std::function<void(shell::App&)> then) {
        // lib::tracks_window_state decides which labels are saved; the checks below expect "main"
        // to be kept and "debugger" to be left out.
        harness.add_ons.push_back(shell::window_state_add_on({.file = file, .tracks = lib::tracks_window_state}));
        harness.setups.push_back([then](shell::App& app) -> base::Status {
            // "main" starts at 20,20 with 400x300, so a second run that reports 310,220 and
            // 500x350 can only have got those values from the saved file.
            auto main = app.create_window({.label = "main", .url = "about:blank", .inner_size = shell::LogicalSize{400, 300},
                                           .position = shell::LogicalPosition{20, 20}});
            auto debugger = app.create_window({.label = "debugger", .url = "about:blank",
                                               .inner_size = shell::LogicalSize{200, 150}});
            if (!main || !debugger) return base::fail("create windows");
            then(app);
            return {};
        });
    };
    {
        testing_shell::ShellHarness first;
        make_harness(first, [](shell::App& app) {
            // The thread copies the app handle and sleeps 800 ms before posting the moves, which
            // then run through app.post rather than on this thread.
            std::thread([app] {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                (void)app.post([app] {
                    (void)app.request(*app.window_by_label("main"), shell::SetPosition{{310, 220}});
                    (void)app.request(*app.window_by_label("main"), shell::SetSize{{500, 350}});
                    (void)app.request(*app.window_by_label("debugger"), shell::SetPosition{{600, 500}});
                });
                // Waiting 1500 ms after the moves gives the add-on time to see them before exit
                // ends the run.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                app.exit(0);
            }).detach();
        });
        // The state file is read only after this harness has gone out of scope.
        ASSERT_EQ(first.run(), 0);
    }
    auto saved = base::read_file(file);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    auto windows = shell::parse_window_state(*saved);
    ASSERT_TRUE(windows.has_value()) << *saved;
    // A single entry confirms that the moved "debugger" window was not saved.
    ASSERT_EQ(windows->size(), 1u) << *saved;
    const auto& main = windows->at("main");
    // The saved numbers are the first run's requests: position 310,220 and size 500x350.
    EXPECT_EQ(main.x, 310) << *saved;
    EXPECT_EQ(main.y, 220) << *saved;
    EXPECT_EQ(main.width, 500u) << *saved;
    EXPECT_EQ(main.height, 350u) << *saved;

    // The second harness uses the same file, so the add-on should place "main" where the first run
    // left it, not at 20,20.
    testing_shell::ShellHarness second;
    std::optional<shell::PhysicalPosition> position;
    std::optional<shell::PhysicalSize> size;
    make_harness(second, [&](shell::App& app) {
        // `position` and `size` are written in the posted task and read only after run() returns.
        std::thread([app, &position, &size] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            (void)app.post([app, &position, &size] {
                auto id = *app.window_by_label("main");
                // Position is compared as the outer position and size as the inner size; the
                // file's x and y are expected to match the former and its width and height the
                // latter.
                if (auto p = app.outer_position(id)) position = *p;
                if (auto s = app.inner_size(id)) size = *s;
                app.exit(0);
            });
        }).detach();
    });
    ASSERT_EQ(second.run(), 0);
    ASSERT_TRUE(position.has_value() && size.has_value());
    // The physical values expected are the same numbers that were requested as logical ones in the
    // first run.
    EXPECT_EQ(*position, (shell::PhysicalPosition{310, 220}));
    EXPECT_EQ(*size, (shell::PhysicalSize{500, 350}));
}

}  // namespace
