// The main window's visibility states on a real GTK window under Xvfb, read back from the X server:
// parking, the way back, centring, closing and focusing, the recording commands' rules, and the
// document-start fetch patch in a real web view.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/json/write.h"
#include "commands/main_window.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "runtime/runtime.h"
#include "lib/fire_capture.h"
#include "lib/main_page.h"
#include "lib/main_window.h"
#include "main_visibility/main_visibility.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/shell_fixture.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace mv = main_visibility;
namespace shell = platform::shell;
using base::json::Value;
using mv::MainHiddenMode;

constexpr const char* kTitle = "Mivor";

testing_x11::WindowFacts wait_main(const std::function<bool(const testing_x11::WindowFacts&)>& ready) {
    return testing_x11::wait_for_window(kTitle, ready);
}

// A shell with the program's main window and its visibility state; `scenario` runs on a thread of
// its own (every call crosses to the main thread) and the run ends when it returns.
struct MainWindowRun {
    // The shell under test; its setups run on the main thread when harness.run starts, and its run
    // returns the program's exit code, which every test expects to be 0.
    testing_shell::ShellHarness harness;
    // Read by the tray view's is_recording on the main thread while the scenario thread sets it,
    // hence atomic; it decides whether a close or hide parks the window or hides it.
    std::atomic<bool> recording{false};
    // Guards events and tray_visible, which main-thread callbacks fill and the scenario thread
    // drains.
    std::mutex mutex;
    std::vector<bool> events;        // "visible" of each visibility event, in order
    std::vector<bool> tray_visible;  // what the tray was told
    // Set in the setup from the app's managed instance, so the scenario's snapshots read the same
    // state the window's handlers change.
    std::shared_ptr<mv::MainHiddenState> state;
    // Atomic because the window-event handler bumps it on the main thread while scenarios poll it
    // from their own thread.
    std::atomic<int> focus_ins{0};  // focus gains the main window's handlers were given

    // Hands back everything gathered since the last take and leaves the list empty, so a scenario
    // can discard earlier events and then see only those its next steps cause.
    std::vector<bool> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    std::vector<bool> take_tray() {
        std::lock_guard lock(mutex);
        return std::exchange(tray_visible, {});
    }

    int run(std::function<void(const shell::App&)> scenario) {
        // The pointer where no test puts the window: with no window manager the focus follows the
        // pointer, and a window moved under it gains the focus. That gain may reach the program
        // only after a park, which a focused parked window undoes on purpose (the user brought it
        // back), so a test that parks would race it.
        testing_x11::warp_pointer(3830, 1070);
        // Both visibility state and tray view are managed before lib::build_main_window runs, the
        // order this setup keeps.
        harness.page("/index.html", "<!doctype html><body>main</body>");
        harness.setups.push_back([this, scenario](shell::App& app) -> base::Status {
            app.manage(mv::MainHiddenState{});
            app.manage(mv::TrayView{.is_recording = [this] { return recording.load(); },
                                    .set_window_visible =
                                        [this](bool visible) {
                                            std::lock_guard lock(mutex);
                                            tray_visible.push_back(visible);
                                        }});
            state = app.state<mv::MainHiddenState>();
            // A payload with no "visible" key, or one that is not exactly true, is recorded as
            // false.
            app.listen(std::string(mv::kVisibilityEvent), [this](const Value& payload) {
                const Value* visible = base::json::find(*payload.object(), "visible");
                std::lock_guard lock(mutex);
                events.push_back(visible && *visible == Value(true));
            });
            // On failure the setup returns the error rather than starting the scenario.
            auto built = lib::build_main_window(app);
            if (!built) return base::fail(built.error());
            // After the program's own handler, so a counted focus gain has been handled.
            auto counted = app.on_window_event(*app.window_by_label("main"), [this](shell::App&, shell::WindowEvent& event) {
                if (auto* focus = std::get_if<shell::FocusChanged>(&event); focus && focus->focused) ++focus_ins;
            });
            if (!counted) return base::fail(counted.error());
            // From here the scenario runs on its own thread; when it returns the run ends.
            testing_shell::start_scenario(app, scenario);
            return {};
        });
        return harness.run();
    }
};

using testing_shell::settle;

shell::PhysicalPosition position_of(const shell::App& app) {
    // Two dereferences: one for the result crossing back from the main thread, one for
    // outer_position's own result.
    return *windows::run_on_main_thread_sync(app, [app] { return *app.outer_position(*app.window_by_label("main")); });
}

void move_main(const shell::App& app, double x, double y) {
    (void)windows::run_on_main_thread_sync(
        app, [app, x, y] { return app.request(*app.window_by_label("main"), shell::SetPosition{{x, y}}); });
}

// The page's "report" command keeps its arguments and ends the run.
void report_and_exit(testing_shell::ShellHarness& harness, Value& report) {
    // The report is captured by reference and must outlive harness.run.
    harness.commands["report"] = [&report](shell::App& app, shell::Invocation& call) {
        report = call.args();
        // The page's invoke is answered before the exit so its awaited promise settles.
        call.resolver.json(nullptr);
        app.exit(0);
    };
}

TEST(MainWindowVisibility, ParkingKeepsTheFirstSavedPositionAndShowingComesBackThere) {
    // An empty answer means the test runs on the headless display; any other text is the reason it
    // cannot.
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    testing_x11::WindowFacts shown, parked, back;
    mv::MainHiddenSnapshot after_park, after_second_park, after_show;
    std::vector<bool> park_events, show_events, tray;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        move_main(app, 100, 50);
        shown = wait_main([](auto& f) { return f.mapped && f.x == 100 && f.y == 50; });
        settle(app);
        // Drops the show and move events so that park_events and tray hold only what the parking
        // and showing below cause.
        run.take_events();
        run.take_tray();

        // With the recorder on, hide_main parks the window instead of unmapping it, as the -32000
        // wait and the Parked snapshot confirm.
        run.recording = true;
        auto hidden = mv::hide_main(app);
        ASSERT_TRUE(hidden.has_value()) << hidden.error();
        EXPECT_FALSE(*hidden);
        // Parked is off-screen at (-32000, -32000), fully transparent and with no input region,
        // yet still mapped.
        parked = wait_main([](auto& f) { return f.x == -32000 && f.opacity == 0 && f.input_rectangles == 0; });
        after_park = run.state->snapshot();
        // A second park while already parked: the saved position must stay (100, 50), not become
        // (-32000, -32000).
        ASSERT_TRUE(mv::park_main_offscreen(app).has_value());
        after_second_park = run.state->snapshot();
        settle(app);
        park_events = run.take_events();

        auto visible = mv::show_main(app, false);
        ASSERT_TRUE(visible.has_value()) << visible.error();
        // Showing restores the saved position, full opacity and an input region, and clears the
        // saved position in the snapshot.
        back = wait_main([](auto& f) { return f.x == 100 && f.opacity == 1 && f.input_rectangles != 0; });
        after_show = run.state->snapshot();
        settle(app);
        show_events = run.take_events();
        tray = run.take_tray();
    }), 0);

    EXPECT_TRUE(shown.mapped);
    EXPECT_EQ((std::array{parked.x, parked.y}), (std::array{-32000, -32000}));
    EXPECT_TRUE(parked.mapped) << "a parked window stays shown";
    EXPECT_EQ(parked.opacity, 0);
    EXPECT_EQ(parked.input_rectangles, 0) << "clicks pass through a parked window";
    const mv::MainHiddenSnapshot saved{MainHiddenMode::Parked, shell::PhysicalPosition{100, 50}};
    EXPECT_EQ(after_park, saved);
    EXPECT_EQ(after_second_park, saved) << "parking a parked window keeps the first position";
    // One visibility event per park call, the second park included, even though the second changes
    // nothing on screen.
    EXPECT_EQ(park_events, (std::vector<bool>{false, false}));
    EXPECT_EQ((std::array{back.x, back.y}), (std::array{100, 50}));
    EXPECT_TRUE(back.mapped);
    EXPECT_EQ(back.opacity, 1);
    EXPECT_EQ(after_show, (mv::MainHiddenSnapshot{MainHiddenMode::Visible, std::nullopt}));
    EXPECT_EQ(show_events, (std::vector<bool>{true}));
    // The tray is told false for each park and true for the show, in that order.
    EXPECT_EQ(tray, (std::vector<bool>{false, false, true}));
}

TEST(MainVisibilityCentring, OnlyAWindowInTheParkedZoneIsCentredAndNeverAtANegativePosition) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    shell::PhysicalPosition at_threshold, centred, large_centred;
    std::optional<shell::Monitor> primary;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        primary = *windows::run_on_main_thread_sync(app, [app] { return app.primary_monitor(); });
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        // One unit short of the parked zone in y, so showing leaves it where it is.
        move_main(app, -16000, -15999);
        wait_main([](auto& f) { return f.x == -16000; });
        // show_main on an already shown window re-centres only a window whose position falls in
        // the parked zone.
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        at_threshold = position_of(app);

        // (-16000, -16000) lies in the parked zone, so the show below centres it on the primary
        // monitor.
        move_main(app, -16000, -16000);
        wait_main([](auto& f) { return f.y == -16000; });
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        wait_main([](auto& f) { return f.y >= 0; });
        centred = position_of(app);

        (void)windows::run_on_main_thread_sync(app, [app] {
            return app.request(*app.window_by_label("main"), shell::SetSize{{5000, 1500}});
        });
        wait_main([](auto& f) { return f.width == 5000; });
        move_main(app, -20000, -20000);
        wait_main([](auto& f) { return f.x == -20000; });
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        wait_main([](auto& f) { return f.x >= 0; });
        large_centred = position_of(app);
    }), 0);

    ASSERT_TRUE(primary);
    EXPECT_EQ(at_threshold, (shell::PhysicalPosition{-16000, -15999})) << "(-16000, -15999) is not parked";
    // Centring offset: for a 1920-wide monitor at x 0 and the 900-wide window this gives (1920 -
    // 900) / 2 = 510.
    const auto half = [](std::uint32_t room, std::uint32_t size) { return std::int32_t((room - size) / 2); };
    // 900 by 600 is the window size before the resize, the one it was centred with.
    EXPECT_EQ(centred, (shell::PhysicalPosition{primary->position.x + half(primary->size.width, 900),
                                               primary->position.y + half(primary->size.height, 600)}));
    EXPECT_EQ(large_centred, (shell::PhysicalPosition{0, 0})) << "a window larger than the monitor lands at 0";
}

TEST(MainVisibilityRecording, PrepareParksOnlyAWindowHiddenForTheRecorder) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    // One row per prepare call: the mode it started in (as a label for the trace), the command's
    // answer and the mode it left.
    struct Seen {
        std::string mode_before;
        base::Result<bool> answer;
        MainHiddenMode mode_after;
    };
    std::vector<Seen> seen;
    testing_x11::WindowFacts parked_from_recorder;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        // Each call snapshots the mode, calls prepare_main_window_for_recording and snapshots
        // again, so a row shows whether prepare changed the mode.
        auto prepare = [&](std::string_view name) {
            const auto before = run.state->snapshot().mode;
            seen.push_back({std::string(name) + " (" + std::string(mv::name_of(before)) + ")",
                            commands::prepare_main_window_for_recording(app), run.state->snapshot().mode});
        };
        prepare("built hidden");  // mode Visible, the window not shown yet
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        wait_main([](auto& f) { return f.mapped; });
        prepare("shown");
        ASSERT_TRUE(mv::hide_main(app).has_value());
        prepare("closed");
        // set_main_window_visible(false) is the recorder's way to hide; the row after it ends
        // Parked, with the window mapped at -32000.
        ASSERT_TRUE(commands::set_main_window_visible(app, false).has_value());
        prepare("hidden for recorder");
        parked_from_recorder = wait_main([](auto& f) { return f.x == -32000 && f.mapped; });
        // Preparing an already parked window answers false and leaves it Parked.
        prepare("parked");
    }), 0);

    ASSERT_EQ(seen.size(), 5u);
    // Only a shown window answers true, and only the window hidden for the recorder ends Parked; a
    // closed window stays Hidden and answers false.
    const std::vector<std::pair<bool, MainHiddenMode>> expected = {
        {false, MainHiddenMode::Visible}, {true, MainHiddenMode::Visible}, {false, MainHiddenMode::Hidden},
        {false, MainHiddenMode::Parked},  {false, MainHiddenMode::Parked}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].mode_before);
        ASSERT_TRUE(seen[i].answer.has_value()) << seen[i].answer.error();
        EXPECT_EQ(*seen[i].answer, expected[i].first);
        EXPECT_EQ(seen[i].mode_after, expected[i].second);
    }
    // The window parked for the recorder is transparent as well as off-screen.
    EXPECT_EQ(parked_from_recorder.opacity, 0);
}

TEST(MainVisibilityExit, RestoreForExitMovesAParkedWindowBackAndKeepsTheModeParked) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    testing_x11::WindowFacts restored;
    mv::MainHiddenSnapshot after;
    std::vector<bool> events_after_restore;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        move_main(app, 300, 200);
        wait_main([](auto& f) { return f.x == 300; });
        ASSERT_TRUE(mv::park_main_offscreen(app).has_value());
        wait_main([](auto& f) { return f.x == -32000; });
        settle(app);
        // Drops the park's events so events_after_restore holds only what the restore and the
        // focus cause.
        run.take_events();
        // Moves the window back on screen and makes it visible and clickable again, but keeps the
        // Parked mode and its saved position in the state.
        mv::restore_for_exit(app);
        restored = wait_main([](auto& f) { return f.x == 300 && f.opacity == 1 && f.input_rectangles != 0; });
        // The window now stands where it can gain the focus on the program's way out (with no
        // window manager the focus follows the pointer): that must not show it again.
        const int focus_ins = run.focus_ins;
        testing_x11::focus_window(kTitle);
        // The counting handler runs after the program's own, so once the count rises the program
        // has handled this focus gain.
        ASSERT_TRUE(testing_program::wait_until([&] { return run.focus_ins > focus_ins; }, std::chrono::seconds(10)))
            << "the focus gain never came";
        settle(app);
        after = run.state->snapshot();
        events_after_restore = run.take_events();
    }), 0);
    EXPECT_EQ((std::array{restored.x, restored.y}), (std::array{300, 200}));
    EXPECT_EQ(restored.opacity, 1);
    EXPECT_NE(restored.input_rectangles, 0);
    // The mode stays Parked with (300, 200) still saved, so the focus gain did not count as the
    // user bringing the window back.
    EXPECT_EQ(after, (mv::MainHiddenSnapshot{MainHiddenMode::Parked, shell::PhysicalPosition{300, 200}}));
    EXPECT_TRUE(events_after_restore.empty()) << "nothing is published on the way out";
}

TEST(MainVisibilityEvents, ClosingHidesOrParksAndFocusBringsAParkedWindowBack) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    testing_x11::WindowFacts closed, reshown, parked, focused;
    MainHiddenMode after_close{}, after_recording_close{}, after_focus{};
    bool still_there = false;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        move_main(app, 40, 30);
        wait_main([](auto& f) { return f.mapped && f.x == 40; });
        // Asks the window to close through the X server, as a window manager's close button would.
        testing_x11::request_close(kTitle);
        closed = wait_main([](auto& f) { return !f.mapped; });
        settle(app);
        after_close = run.state->snapshot().mode;
        // Checked on the main thread: the window labelled "main" must still exist after the close.
        still_there = *windows::run_on_main_thread_sync(app, [app] { return app.window_by_label("main").has_value(); });

        ASSERT_TRUE(mv::show_main(app, false).has_value());
        reshown = wait_main([](auto& f) { return f.mapped; });
        // From here a close parks the window rather than hiding it.
        run.recording = true;
        testing_x11::request_close(kTitle);
        parked = wait_main([](auto& f) { return f.mapped && f.x == -32000; });
        settle(app);
        after_recording_close = run.state->snapshot().mode;

        // Focusing a parked window brings it back to where it stood before parking and commits
        // Visible.
        testing_x11::focus_window(kTitle);
        focused = wait_main([](auto& f) { return f.x == 40 && f.opacity == 1; });
        settle(app);
        after_focus = run.state->snapshot().mode;
    }), 0);
    EXPECT_FALSE(closed.mapped);
    EXPECT_TRUE(still_there) << "closing never destroys the main window";
    EXPECT_EQ(after_close, MainHiddenMode::Hidden);
    EXPECT_EQ((std::array{reshown.x, reshown.y}), (std::array{40, 30})) << "a hidden window comes back where it was";
    EXPECT_EQ(parked.x, -32000);
    EXPECT_EQ(after_recording_close, MainHiddenMode::Parked);
    EXPECT_EQ((std::array{focused.x, focused.y}), (std::array{40, 30}));
    EXPECT_EQ(after_focus, MainHiddenMode::Visible);
}

// A focus-in that reaches the window after it was hidden, as when a tray menu's grab ends right
// after its "Hide" entry ran: the window stays hidden and the tray keeps offering to show it.
TEST(MainVisibilityHidden, AFocusInArrivingAfterTheHideLeavesTheWindowHidden) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    int focus_ins_before = 0;
    MainHiddenMode after{};
    std::vector<bool> told;
    bool mapped = true;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        wait_main([](auto& f) { return f.mapped; });
        settle(app);
        (void)run.take_tray();
        // Focus gains counted before the step below; the wait that follows needs one more.
        focus_ins_before = run.focus_ins.load();
        // The focus is given and the window hidden in one step of the main thread: GTK reads the
        // focus-in only after the hide.
        ASSERT_TRUE(windows::run_on_main_thread_sync(app, [app] {
            // Both calls run in one main-thread closure, so the hide happens before GTK can
            // deliver the focus-in this focus request produces.
            testing_x11::focus_window(kTitle);
            return mv::hide_main(app);
        }).has_value());
        // Waiting for the counted focus-in proves the late event reached the program's handler
        // before the state is read.
        ASSERT_TRUE(testing_program::wait_until([&] { return run.focus_ins.load() > focus_ins_before; },
                                                std::chrono::seconds(10)))
            << "no late focus-in came";
        settle(app);
        after = run.state->snapshot().mode;
        told = run.take_tray();
        mapped = testing_x11::read_window(kTitle).mapped;
    }), 0);
    EXPECT_EQ(after, MainHiddenMode::Hidden);
    EXPECT_FALSE(mapped);
    // A single false: the late focus-in neither showed the window nor told the tray anything.
    EXPECT_EQ(told, std::vector<bool>{false}) << "the tray is told the window is hidden, and nothing after";
}

TEST(MainVisibilityHidden, AParkedWindowHiddenLaterLosesItsPositionAndIsCentredWhenShown) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MainWindowRun run;
    mv::MainHiddenSnapshot after_hide;
    shell::PhysicalPosition shown_at;
    ASSERT_EQ(run.run([&](const shell::App& app) {
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        move_main(app, 70, 80);
        wait_main([](auto& f) { return f.x == 70; });
        ASSERT_TRUE(mv::park_main_offscreen(app).has_value());
        wait_main([](auto& f) { return f.x == -32000; });
        // Hiding a parked window drops the position saved when it was parked.
        ASSERT_TRUE(mv::hide_main(app).has_value());
        wait_main([](auto& f) { return !f.mapped; });
        after_hide = run.state->snapshot();
        ASSERT_TRUE(mv::show_main(app, false).has_value());
        wait_main([](auto& f) { return f.mapped && f.x >= 0; });
        shown_at = position_of(app);
    }), 0);
    EXPECT_EQ(after_hide, (mv::MainHiddenSnapshot{MainHiddenMode::Hidden, std::nullopt}));
    EXPECT_GE(shown_at.x, 0);
    EXPECT_GE(shown_at.y, 0);
    // With no saved position, showing centres the window rather than returning it to (70, 80).
    EXPECT_NE(shown_at, (shell::PhysicalPosition{70, 80})) << "centred, not where it stood before parking";
}

// The main web view's document-start patch: a non-standard `fetcher` option is dropped with a
// warning, and a Request's body reaches the other end when the request is fetched.
TEST(MainWindowFetchPatch, StripsFetcherWithAWarningAndKeepsARequestsBody) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    std::vector<std::string> received;
    // Echoes raw request bodies back with an "echo:" prefix; a payload that is not raw bytes is
    // answered with an error, so a body lost or turned into JSON on the way fails the test.
    harness.commands["echo"] = [&received](shell::App&, shell::Invocation& call) {
        auto* bytes = std::get_if<shell::Bytes>(&call.payload);
        if (!bytes) return call.resolver.error("expected raw bytes");
        received.push_back(bytes->data);
        call.resolver.bytes("echo:" + bytes->data);
    };
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {warnings: [], stacks: []};
      console.warn = (text, stack) => { r.warnings.push(String(text)); r.stacks.push(typeof stack); };
      r.applied = window.__mivor_wkwebview_fetch_patch_applied__ === true;
      const raw = {'content-type': 'application/octet-stream'};
      const plain = await fetch('ipc://localhost/echo', {method: 'POST', headers: raw, body: 'plain', fetcher: {}});
      r.plain = await plain.text();
      const request = new Request('ipc://localhost/echo',
                                  {method: 'POST', headers: new Headers(raw), body: 'in request', fetcher: 1});
      r.isRequest = request instanceof Request;
      r.request = await (await fetch(request)).text();
      const stream = new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode('streamed')); c.close(); }});
      r.stream = await (await fetch('ipc://localhost/echo', {method: 'POST', headers: raw, body: stream})).text();
      await ipc.invoke('report', r);
    )JS"));
    // Only the main window's visibility state is managed; the page drives everything else through
    // the echo and report commands.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        app.manage(mv::MainHiddenState{});
        auto built = lib::build_main_window(app);
        if (!built) return base::fail(built.error());
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    // On failure the whole report is printed to show what the page sent instead.
    ASSERT_TRUE(report.object()) << base::json::to_compact(report);
    // Gives a field's compact JSON, or "<absent>" when the report has no such key.
    const auto field = [&](std::string_view name) {
        const Value* value = base::json::find(*report.object(), name);
        return value ? base::json::to_compact(*value) : std::string("<absent>");
    };
    // No field named exception may appear in the report.
    EXPECT_EQ(field("exception"), "<absent>");
    EXPECT_EQ(field("applied"), "true");
    EXPECT_EQ(field("plain"), R"("echo:plain")");
    EXPECT_EQ(field("isRequest"), "true");
    EXPECT_EQ(field("request"), R"("echo:in request")");
    EXPECT_EQ(field("stream"), R"("echo:streamed")");
    const std::string warning = R"("[mivor-patch] 'fetcher' detected in RequestInit and stripped.")";
    // Two warnings: the plain fetch and the Request constructor both carried fetcher; the stream
    // fetch carried none.
    EXPECT_EQ(field("warnings"), "[" + warning + "," + warning + "]");
    // Each warning was given a second, string argument, which the page's console.warn records
    // through typeof.
    EXPECT_EQ(field("stacks"), R"(["string","string"])");
    // All three bodies arrived in order, the ReadableStream one included.
    EXPECT_EQ(received, (std::vector<std::string>{"plain", "in request", "streamed"}));
}

// A capture picked in the tray or by a shortcut reaches the page's handler with its id intact; the
// ids that need the main window show it and commit Visible. What comes before the page says it is
// ready (captures, a tray request, a link) is held: of two captures the later, then all of it in
// order once the page says so.
TEST(MainWindowFireCapture, IdsReachThePageIntactAndCameraCapturesShowTheWindow) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    // An id holding a double quote, a backslash and a single quote, so any quoting or escaping
    // slip on the way to the page changes it.
    const std::string tricky = R"(a"b\c'd)";
    std::vector<std::string> captured;
    std::vector<std::string> heard;
    std::vector<MainHiddenMode> modes;
    std::vector<bool> visible;
    // Runs while the page is listening but before it has said it is ready, so everything sent here
    // must be held.
    harness.commands["early"] = [&](shell::App& app, shell::Invocation& call) {
        // The page has its hook and listens, but has not said it is ready.
        lib::fire_capture(app, "image.capture.region");
        lib::send_to_main_page(app, "tray:open-settings", nullptr);
        lib::send_to_main_page(app, "mivor:deeplink", base::json::Object{{"url", Value("mivor://settings")}});
        lib::fire_capture(app, tricky);
        call.resolver.json(nullptr);
    };
    harness.commands["heard"] = [&](shell::App&, shell::Invocation& call) {
        const Value* name = base::json::find(*call.args().object(), "name");
        heard.push_back(name && name->string() ? *name->string() : "<none>");
        call.resolver.json(nullptr);
    };
    // Records the id with the mode and visibility at the time the page's hook called back, then
    // fires the camera capture after the first delivery and ends the run after the second.
    harness.commands["captured"] = [&](shell::App& app, shell::Invocation& call) {
        const Value* id = base::json::find(*call.args().object(), "id");
        captured.push_back(id && id->string() ? *id->string() : "<none>");
        call.resolver.json(nullptr);
        const auto window = *app.window_by_label("main");
        modes.push_back(app.state<mv::MainHiddenState>()->snapshot().mode);
        // Read right after the capture arrives: false for the first, held capture, true after
        // video.camera.
        visible.push_back(*app.is_visible(window));
        if (captured.size() == 1)
            lib::fire_capture(app, "video.camera");
        else
            app.exit(0);
    };
    harness.page("/index.html", testing_shell::script_page(R"JS(
      window.__mivorHotkeyCapture = (id) => ipc.invoke('captured', {id});
      for (const name of ['tray:open-settings', 'mivor:deeplink'])
        await ipc.listen(name, m => ipc.invoke('heard', {name: name + ' ' + JSON.stringify(m.payload)}));
      await ipc.invoke('early', {});
      // Time for anything wrongly sent at once to arrive before the page says it is ready.
      await new Promise(done => setTimeout(done, 300));
      await ipc.invoke('heard', {name: 'ready'});
      await ipc.emit('mivor:page-ready', null);
    )JS"));
    // The window is hidden before the page can run, so each capture starts from Hidden.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        app.manage(mv::MainHiddenState{});
        auto built = lib::build_main_window(app);
        if (!built) return base::fail(built.error());
        // Closed by the user before the captures arrive.
        auto hidden = mv::hide_main(app);
        if (!hidden) return base::fail(hidden.error());
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(captured, (std::vector<std::string>{tricky, "video.camera"}));
    // "ready" comes first because the held tray request and link are only sent once the page emits
    // mivor:page-ready; they then arrive in the order they were sent.
    EXPECT_EQ(heard, (std::vector<std::string>{"ready", "tray:open-settings null",
                                               R"(mivor:deeplink {"url":"mivor://settings"})"}));
    // After the first capture the window stays hidden; the camera capture has shown it.
    EXPECT_EQ(modes, (std::vector<MainHiddenMode>{MainHiddenMode::Hidden, MainHiddenMode::Visible}));
    EXPECT_EQ(visible, (std::vector<bool>{false, true}));
}

// The recording commands from a page of ours through the program's dispatch.
TEST(MainWindowCommands, AnswerFromARealPage) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    // Runtime the dispatcher is built on; declared before it, so it is destroyed after it.
    runtime::Runtime rt;
    std::shared_ptr<dispatch::Dispatcher> dispatcher;
    // Any command the harness does not name goes through the program's dispatcher; it is created
    // in the setup, which runs before the page can invoke anything.
    harness.fallback = [&](shell::App&, shell::Invocation& call) { return (*dispatcher)(call); };
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {};
      r.shown = await ipc.invoke('set_main_window_visible', {visible: true});
      r.visibleAfterShow = await ipc.invoke('is_main_window_visible_for_recording');
      r.hidden = await ipc.invoke('set_main_window_visible', {visible: false});
      r.prepared = await ipc.invoke('prepare_main_window_for_recording');
      r.visibleWhenParked = await ipc.invoke('is_main_window_visible_for_recording');
      try { await ipc.invoke('set_main_window_visible', {visible: 1}); } catch (e) { r.badArg = e; }
      await ipc.invoke('report', r);
    )JS"));
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        app.manage(mv::MainHiddenState{});
        // The dispatcher reaches the shell through a ShellHost over this app.
        dispatcher = std::make_shared<dispatch::Dispatcher>(rt, std::make_shared<dispatch::ShellHost>(app));
        auto built = lib::build_main_window(app);
        if (!built) return base::fail(built.error());
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    // Shown answers true and reads visible; hiding for the recorder parks the window, so prepare
    // answers false and it reads not visible; a non-boolean `visible` is refused with the
    // dispatcher's argument error.
    EXPECT_EQ(base::json::to_compact(report),
              R"({"shown":true,"visibleAfterShow":true,"hidden":false,"prepared":false,"visibleWhenParked":false,)"
              R"("badArg":"invalid args `visible` for command `set_main_window_visible`: invalid type: integer `1`, expected a boolean"})");
}

}  // namespace
