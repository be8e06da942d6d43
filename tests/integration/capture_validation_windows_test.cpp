// The validation's window steps on real WebKitGTK windows: the overlay's page answers a show with
// the reports a plan asks for, another window's page reports too, and the main window is shown,
// hidden and measured through the shell.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json/write.h"
#include "capture_validation/window_steps.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "windows/main_thread.h"

namespace {

namespace cv = capture_validation;
namespace shell = platform::shell;
using base::json::Array;
using base::json::Object;
using base::json::Value;
using namespace std::chrono_literals;

// Each page, on "test:plan" addressed to it, emits what the plan lists: [event, payload, delay ms].
const char* kPlanPage = R"JS(
  await ipc.listen('test:plan', async e => {
    for (const [event, payload, delay] of e.payload) {
      if (delay) await new Promise(done => setTimeout(done, delay));
      await ipc.emit(event, payload);
    }
    await ipc.invoke('planned', {});
  });
  await ipc.invoke('ready', {});
)JS";

// One report for a page to emit. `window` picks the page by label, and `payload` is sent unchanged
// after `delay_ms`.
struct Step {
    const char* window;  // whose page emits
    const char* event;
    Value payload;
    int delay_ms = 0;
};

// Counters shared by the command handlers and the worker thread, changed only under `mutex`, with
// `changed` notified after each increment.
struct Pages {
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    int planned = 0;
    int shows = 0;  // each show sends both pages a plan; each page answers every plan once

    // Blocks until `counter` reaches `at_least` or 60 s pass. A timeout returns just as silently
    // as success.
    void wait(int& counter, int at_least) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 60s, [&] { return counter >= at_least; });
    }
    // Every plan sent so far has been carried out, so no late report reaches the next show.
    void settle() {
        // `shows` is read under the lock and then waited on: after 3 shows, sent = 6 and it waits
        // for planned to reach 6.
        int sent = 0;
        {
            std::lock_guard lock(mutex);
            sent = 2 * shows;
        }
        wait(planned, sent);
    }
};

// A show that sends each page its part of the plan, as the overlay's show would start its camera,
// then (when asked) waits until every page has emitted before it returns.
cv::ShowOverlay planned_show(Pages& pages, std::vector<Step> steps, bool wait_for_pages) {
    // Counts the show before emitting anything, so a settle that follows waits for this plan too.
    // Each of the two pages gets only its own steps as [event, payload, delay] triples, and a page
    // given an empty plan still answers planned, which keeps two answers per show.
    return [&pages, steps, wait_for_pages](const shell::App& app, const video::VideoScope&) -> base::Status {
        {
            std::lock_guard lock(pages.mutex);
            ++pages.shows;
        }
        for (const char* window : {cv::kOverlayLabel, "other"}) {
            Array plan;
            for (const auto& step : steps)
                if (std::string(step.window) == window)
                    plan.push_back(Array{Value(step.event), step.payload, Value(step.delay_ms)});
            (void)app.emit_to(window, "test:plan", std::move(plan));
        }
        // With this set, every page has emitted its reports before the show returns.
        if (wait_for_pages) pages.settle();
        return {};
    };
}

// Passed to every show; planned_show ignores the scope.
const video::VideoScope kScope{video::VideoScope::Region{0, 0, 640, 480}};

// One string per result, "ok " with compact JSON or "error " with the message, so each case
// compares a single value.
std::string outcome(const base::Result<Value>& r) {
    return r ? "ok " + base::json::to_compact(*r) : "error " + r.error();
}

TEST(CaptureValidationWindows, OverlayReportsDecideTheShowAndOtherWindowsAreIgnored) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    Pages pages;
    harness.page("/plan.html", testing_shell::script_page(kPlanPage));
    // One handler serves both commands, and the counter's address picks the command name.
    for (auto* counter : {&pages.ready, &pages.planned}) {
        harness.commands[counter == &pages.ready ? "ready" : "planned"] = [&pages, counter](shell::App&,
                                                                                            shell::Invocation& call) {
            call.resolver.json(nullptr);
            std::lock_guard lock(pages.mutex);
            ++*counter;
            pages.changed.notify_all();
        };
    }
    const Value ready_overlay = Object{{"trackCount", 1}, {"from", "overlay"}};
    // `limit` is the wait given to show_camera_and_wait; `expected` is its result as outcome()
    // writes it.
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        bool wait_for_pages;
        std::chrono::milliseconds limit;
        std::string expected;
    } cases[] = {
        {"ready", {{cv::kOverlayLabel, cv::kStreamReadyEvent, ready_overlay}}, false, 20s,
         R"(ok {"trackCount":1,"from":"overlay"})"},
        {"ready null", {{cv::kOverlayLabel, cv::kStreamReadyEvent, nullptr}}, false, 20s, "ok null"},
        {"error message",
         {{cv::kOverlayLabel, cv::kStreamErrorEvent, Object{{"message", "NotFoundError: no camera"}}}}, false, 20s,
         "error NotFoundError: no camera"},
        {"error without a text message",
         {{cv::kOverlayLabel, cv::kStreamErrorEvent, Object{{"message", 7}}}}, false, 20s,
         "error camera stream error"},
        {"first report wins: error then ready",
         {{cv::kOverlayLabel, cv::kStreamErrorEvent, Object{{"message", "first"}}},
          {cv::kOverlayLabel, cv::kStreamReadyEvent, ready_overlay}},
         false, 20s, "error first"},
        {"first of two ready reports",
         {{cv::kOverlayLabel, cv::kStreamReadyEvent, Object{{"n", 1}}},
          {cv::kOverlayLabel, cv::kStreamReadyEvent, Object{{"n", 2}}}},
         false, 20s, R"(ok {"n":1})"},
        {"another window's reports are not the overlay's",
         {{"other", cv::kStreamErrorEvent, Object{{"message", "other"}}},
          {"other", cv::kStreamReadyEvent, Object{{"from", "other"}}},
          {cv::kOverlayLabel, cv::kStreamReadyEvent, ready_overlay, 400}},
         false, 20s, R"(ok {"trackCount":1,"from":"overlay"})"},
        // Every page has emitted before the show returns; a 1 ms wait still finds the report.
        {"a report during the show is kept", {{cv::kOverlayLabel, cv::kStreamReadyEvent, Object{{"early", true}}}},
         true, 1ms, R"(ok {"early":true})"},
        {"silence", {{"other", cv::kStreamReadyEvent, Object{{"from", "other"}}}}, true, 300ms,
         "error camera overlay did not report a ready stream within 6s"},
    };
    // Filled only by the worker and read after it is joined.
    std::vector<std::string> seen;
    std::string on_main;
    std::thread worker;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        (void)app.create_window({.label = cv::kOverlayLabel, .url = "plan.html"});
        (void)app.create_window({.label = "other", .url = "plan.html"});
        // Called from the shell's setup; it must fail at once with the main-thread error checked
        // below.
        on_main = outcome(cv::show_camera_and_wait(app, kScope, planned_show(pages, {}, false)));
        worker = std::thread([&, app] {
            // No show is sent until both pages have answered ready.
            pages.wait(pages.ready, 2);
            for (const auto& c : cases) {
                // Settling first means a late report from an earlier plan (some delay 400 ms) can
                // never be read as this case's report.
                pages.settle();
                seen.push_back(outcome(cv::show_camera_and_wait(app, kScope, planned_show(pages, c.steps, c.wait_for_pages),
                                                                c.limit)));
            }
            app.exit(0);
        });
        return {};
    });
    ASSERT_EQ(harness.run(std::chrono::seconds(240)), 0);
    worker.join();
    // The setup's own call, checked only after the run ends.
    EXPECT_EQ(on_main, "error show_camera_and_wait: must not run on the main thread");
    // Fewer results mean the worker stopped early or the run timed out.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].expected) << cases[i].name;
}

TEST(CaptureValidationWindows, MainWindowStepsAndTheOverlaySize) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    harness.page("/blank.html", "<!doctype html><html><body></body></html>");
    std::vector<std::string> seen;
    std::thread worker;
    auto status = [](const base::Status& s) { return s ? std::string("ok") : "error " + s.error(); };
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // Every step runs on the worker. The windows are created through run_on_main_thread_sync
        // partway through, so the first three calls find neither window.
        worker = std::thread([&, app] {
            // Before the windows exist.
            seen.push_back(status(cv::focus_main(app)));
            seen.push_back(status(cv::set_main_visible(app, true)));
            // Before the overlay exists this is an error, so it is printed as "size" only if it
            // unexpectedly succeeds.
            auto size = cv::camera_overlay_logical_size(app);
            seen.push_back(size ? "size" : "error " + size.error());
            (void)windows::run_on_main_thread_sync(app, [&] {
                (void)app.create_window({.label = cv::kMainLabel, .url = "blank.html",
                                         .inner_size = shell::LogicalSize{400, 300}, .visible = false});
                (void)app.create_window({.label = cv::kOverlayLabel, .url = "blank.html",
                                         .inner_size = shell::LogicalSize{148, 192}, .visible = false,
                                         .decorations = false});
            });
            // A hidden main window: focusing it does nothing and is no failure; hiding it again
            // is fine.
            seen.push_back(status(cv::focus_main(app)));
            // Hide, show, show again, focus the visible window, and hide again: each must report
            // ok, repeats included.
            seen.push_back(status(cv::set_main_visible(app, false)));
            seen.push_back(status(cv::set_main_visible(app, true)));
            seen.push_back(status(cv::set_main_visible(app, true)));
            seen.push_back(status(cv::focus_main(app)));
            seen.push_back(status(cv::set_main_visible(app, false)));
            // Gives the overlay's logical size as created, 148x192, printed as whole numbers.
            size = cv::camera_overlay_logical_size(app);
            seen.push_back(size ? std::to_string(int(size->first)) + "x" + std::to_string(int(size->second))
                                : "error " + size.error());
            app.exit(0);
        });
        return {};
    });
    ASSERT_EQ(harness.run(std::chrono::seconds(120)), 0);
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"error main window not available", "error main window not available",
                                              "error camera-overlay window not available", "ok", "ok", "ok", "ok",
                                              "ok", "ok", "148x192"}));
}

}  // namespace
