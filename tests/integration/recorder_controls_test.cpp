// The recorder controls' show and hide steps on a real panel window under Xvfb: where the panel
// goes (the worked example through a fake primary display, and the session's real one), the main
// window's choreography against recorded fakes that fail on demand, the events in order, and what
// a page that loads late is told (the built controls page among them, its clock read off the page).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.h"
#include "base/json/write.h"
#include "commands/recorder_controls.h"
#include "commands/recorder_controls_replay.h"
#include "main_visibility/main_visibility.h"
#include "platform/shell/panels.h"
#include "support/fake_clock.h"
#include "support/front_end_pages.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
using base::json::Value;

constexpr const char* kTitle = "Mivor Recorder";

// The main window's steps as a recording of calls; each may be told to fail.
struct FakeMain {
    std::vector<std::string> calls;
    bool has_main = true, hide_fails = false, show_fails = false, visible_fails = false, recorder_hidden = false;
    bool visible = true;

    commands::MainWindowSteps steps() {
        return {
            .ensure = [this]() -> std::optional<shell::WindowId> {
                calls.push_back("ensure");
                return has_main ? std::optional<shell::WindowId>(1) : std::nullopt;
            },
            .hide_for_recorder = [this]() -> base::Result<bool> {
                calls.push_back("hide_for_recorder");
                if (hide_fails) return base::fail("hide main: refused");
                visible = false;
                return false;
            },
            .show = [this](bool focus) -> base::Result<bool> {
                calls.push_back(focus ? "show focused" : "show");
                if (show_fails) return base::fail("show main: refused");
                visible = true;
                return true;
            },
            .user_visible = [this]() -> base::Result<bool> {
                if (visible_fails) return base::fail("no state");
                return visible;
            },
            .is_recorder_hidden = [this] { return recorder_hidden; },
        };
    }
};

struct ControlsRun {
    testing_shell::ShellHarness harness;
    std::mutex mutex;
    std::vector<std::string> events;

    std::vector<std::string> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    int run(std::function<void(const shell::App&)> scenario) {
        harness.page("/index.html", "<!doctype html><body style='background:#202020'></body>");
        harness.setups.push_back([this, scenario](shell::App& app) -> base::Status {
            auto options = commands::recorder_controls_window_options();
            options.url = "index.html";
            if (auto made = app.create_window(options); !made) return base::fail(made.error());
            shell::WindowOptions keeper{.label = "keeper", .title = "keeper"};
            keeper.visible = false;
            (void)app.create_window(keeper);
            for (auto name : {commands::kControlsConfigureEvent, commands::kControlsShownEvent,
                              commands::kControlsHiddenEvent, main_visibility::kVisibilityEvent})
                app.listen(std::string(name), [this, name](const Value& payload) {
                    std::lock_guard lock(mutex);
                    events.push_back(std::string(name.substr(name.rfind(':') + 1)) + " " + base::json::to_compact(payload));
                });
            testing_shell::start_scenario(app, scenario);
            return {};
        });
        return harness.run();
    }
};

using testing_shell::settle;

commands::RecorderControlsServices services_with(const shell::App& app, FakeMain& main, bool show_fails = false) {
    auto services = commands::recorder_controls_services(app);
    services.main = main.steps();
    if (show_fails) services.show_panel = [](shell::WindowId) -> base::Status { return base::fail("show refused"); };
    return services;
}

base::Status show(const shell::App& app, const commands::RecorderControlsServices& services, bool hide_main,
                  std::optional<std::string> mode) {
    return windows::run_on_main_thread_sync(
        app, [&] { return commands::show_recorder_controls_step(app, services, hide_main, mode); });
}

base::Status hide(const shell::App& app, const commands::RecorderControlsServices& services) {
    return windows::run_on_main_thread_sync(app, [&] { return commands::hide_recorder_controls_step(app, services); });
}

bool panel_visible(const shell::App& app) {
    return *windows::run_on_main_thread_sync(app, [&] { return *app.is_visible(*app.window_by_label("recorder-controls")); });
}

TEST(RecorderControlsPlacement, WorkedExampleAndTheSessionsOwnDisplay) {
    EXPECT_EQ(commands::recorder_controls_position({.size = {2880, 1800}, .scale = 2}), (shell::LogicalPosition{504, 430}));
    EXPECT_EQ(commands::recorder_controls_position({.size = {800, 400}, .scale = 1}), (shell::LogicalPosition{184, 0}));
    EXPECT_EQ(commands::recorder_controls_position({.position = {1920, 100}, .size = {1920, 1080}, .scale = 1}),
              (shell::LogicalPosition{1920 + 744, 100 + 1080 - 470}));
}

TEST(RecorderControls, ThePanelLandsWhereTheDisplayPutsItMarkedAndAboveEverything) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    ControlsRun run;
    testing_x11::WindowFacts worked, real;
    shell::LogicalPosition expected_real;
    int level = 0;
    base::Status first, second;
    ASSERT_EQ(run.run([&](const shell::App& app) {
                  FakeMain main;
                  auto services = services_with(app, main);
                  auto real_services = services;
                  services.primary_monitor = []() -> base::Result<std::optional<shell::Monitor>> {
                      return shell::Monitor{.size = {2880, 1800}, .scale = 2, .primary = true};
                  };
                  first = show(app, services, false, "audio");
                  worked = testing_x11::wait_for_window(kTitle, [](const auto& f) { return f.mapped && f.x == 504; });
                  level = *windows::run_on_main_thread_sync(
                      app, [&] { return shell::window_level(app, *app.window_by_label("recorder-controls")); });
                  expected_real = *windows::run_on_main_thread_sync(
                      app, [&] { return commands::recorder_controls_position(*app.primary_monitor()); });
                  second = show(app, real_services, false, "audio");
                  real = testing_x11::wait_for_window(
                      kTitle, [&](const testing_x11::WindowFacts& f) { return f.x == int(std::lround(expected_real.x)); });
              }),
              0);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(worked.x, 504);
    EXPECT_EQ(worked.y, 430);
    EXPECT_EQ(worked.width, 432);
    EXPECT_GE(worked.height, 198);  // the web view may round its own minimum up
    EXPECT_EQ(real.x, int(std::lround(expected_real.x)));
    EXPECT_EQ(real.y, int(std::lround(expected_real.y)));
    EXPECT_TRUE(worked.not_shared);
    EXPECT_EQ(level, 1000);
    EXPECT_NE(std::ranges::find(worked.window_type, "_NET_WM_WINDOW_TYPE_UTILITY"), worked.window_type.end());
    EXPECT_NE(std::ranges::find(worked.net_wm_state, "_NET_WM_STATE_STICKY"), worked.net_wm_state.end());
}

struct Case {
    std::string name;
    bool hide_main;
    std::optional<std::string> mode;
    std::function<void(FakeMain&)> setup;
    bool panel_show_fails = false;
    std::string answer;  // "" = success
    std::vector<std::string> calls;
    std::vector<std::string> events;
    bool panel_shown = true;
};

TEST(RecorderControls, ShowMovesTheMainWindowPerModeRollsBackAndTellsInOrder) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    const std::vector<Case> cases = {
        {"no mode means video: main shown unfocused", false, std::nullopt, {}, false, "", {"show"},
         {R"(configure {"mode":"video"})", "shown null", R"(main-window-visibility {"visible":true})"}},
        {"audio leaves the main window alone", false, "audio", {}, false, "", {},
         {R"(configure {"mode":"audio"})", "shown null", R"(main-window-visibility {"visible":true})"}},
        {"hideMain hides it for the recorder", true, "camera", {}, false, "", {"ensure", "hide_for_recorder"},
         {R"(configure {"mode":"camera"})", "shown null", R"(main-window-visibility {"visible":false})"}},
        {"no main window: as without hideMain", true, "video", [](FakeMain& m) { m.has_main = false; }, false, "",
         {"ensure", "show"}, {R"(configure {"mode":"video"})", "shown null", R"(main-window-visibility {"visible":true})"}},
        {"hiding the main window fails", true, "video", [](FakeMain& m) { m.hide_fails = true; }, false,
         "hide main: refused", {"ensure", "hide_for_recorder"}, {R"(configure {"mode":"video"})"}, false},
        {"showing the main window fails", false, "video", [](FakeMain& m) { m.show_fails = true; }, false,
         "show main: refused", {"show"}, {R"(configure {"mode":"video"})"}, false},
        {"the panel's show fails: the main window comes back", true, "video", {}, true, "show refused",
         {"ensure", "hide_for_recorder", "show focused"}, {R"(configure {"mode":"video"})"}, false},
        {"visibility unreadable: no visibility event", false, "audio", [](FakeMain& m) { m.visible_fails = true; }, false,
         "", {}, {R"(configure {"mode":"audio"})", "shown null"}},
    };
    ControlsRun run;
    struct Outcome {
        base::Status answer;
        std::vector<std::string> calls, events;
        bool shown = false;
    };
    std::vector<Outcome> outcomes;
    ASSERT_EQ(run.run([&](const shell::App& app) {
                  for (const auto& c : cases) {
                      (void)windows::run_on_main_thread_sync(
                          app, [&] { return app.request(*app.window_by_label("recorder-controls"), shell::Hide{}); });
                      FakeMain main;
                      if (c.setup) c.setup(main);
                      Outcome outcome;
                      outcome.answer = show(app, services_with(app, main, c.panel_show_fails), c.hide_main, c.mode);
                      settle(app);
                      outcome.calls = main.calls;
                      outcome.events = run.take_events();
                      outcome.shown = panel_visible(app);
                      outcomes.push_back(std::move(outcome));
                  }
              }),
              0);
    ASSERT_EQ(outcomes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& o = outcomes[i];
        EXPECT_EQ(o.answer ? "" : o.answer.error(), c.answer) << c.name;
        EXPECT_EQ(o.calls, c.calls) << c.name;
        EXPECT_EQ(o.events, c.events) << c.name;
        EXPECT_EQ(o.shown, c.panel_shown) << c.name;
    }
}

TEST(RecorderControls, HideClosesRegionSelectionsAndBringsBackAMainWindowHiddenForTheRecorder) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    ControlsRun run;
    std::vector<std::string> hidden_calls, visible_calls, events;
    base::Status hidden, visible, failing, missing_show, missing_hide;
    bool region_left = true, panel_shown = true;
    ASSERT_EQ(run.run([&](const shell::App& app) {
                  FakeMain main;
                  (void)show(app, services_with(app, main), true, "video");
                  settle(app);
                  (void)run.take_events();
                  (void)windows::run_on_main_thread_sync(app, [&] {
                      shell::WindowOptions region{.label = "region-overlay-1", .title = "region"};
                      region.visible = false;
                      return app.create_window(region);
                  });
                  FakeMain recorder_hidden;
                  recorder_hidden.recorder_hidden = true;
                  hidden = hide(app, services_with(app, recorder_hidden));
                  settle(app);
                  hidden_calls = recorder_hidden.calls;
                  events = run.take_events();
                  region_left = *windows::run_on_main_thread_sync(
                      app, [&] { return app.window_by_label("region-overlay-1").has_value(); });
                  panel_shown = panel_visible(app);
                  FakeMain shown_main;
                  visible = hide(app, services_with(app, shown_main));
                  visible_calls = shown_main.calls;
                  FakeMain broken;
                  broken.recorder_hidden = broken.show_fails = true;
                  failing = hide(app, services_with(app, broken));
                  (void)windows::run_on_main_thread_sync(
                      app, [&] { return app.request(*app.window_by_label("recorder-controls"), shell::Close{}); });
                  settle(app);
                  FakeMain after;
                  missing_hide = hide(app, services_with(app, after));
                  missing_show = show(app, services_with(app, after), false, std::nullopt);
                  settle(app);
              }),
              0);
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_EQ(hidden_calls, std::vector<std::string>{"show focused"});
    EXPECT_EQ(events, std::vector<std::string>{"hidden null"});
    EXPECT_FALSE(region_left);
    EXPECT_FALSE(panel_shown);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(visible_calls.empty());
    EXPECT_EQ(failing, base::fail("show main: refused"));
    EXPECT_TRUE(missing_hide);
    EXPECT_EQ(missing_show, base::fail(commands::kRecorderControlsMissing));
}


// The controls' own Stop hides them the moment it reaches the native side, when the main page (whose
// flow runs the stop and the save) listens for it. Sent before the main page listens, the stop
// would go unheard: the controls stay up, showing that they stop. The same event from another
// window (the main page's own) leaves them to the main page.
TEST(RecorderControls, TheirOwnStopHidesThemAtOnceWhenTheMainPageHearsIt) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    struct Case {
        std::string name;
        bool main_listens;
        std::string sender;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"the controls' stop, the main page listening", true, std::string(commands::kRecorderControlsLabel), true},
        {"the controls' stop before the main page listens", false, std::string(commands::kRecorderControlsLabel), false},
        {"the main page's own stop", true, "main", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_shell::ShellHarness harness;
        std::mutex mutex;
        std::condition_variable changed;
        int ready = 0, emitted = 0;
        const auto count = [&](int& counter) {
            return [&](shell::App&, shell::Invocation& call) {
                {
                    std::lock_guard lock(mutex);
                    ++counter;
                }
                changed.notify_all();
                call.resolver.json(nullptr);
            };
        };
        harness.commands["ready"] = count(ready);
        harness.commands["emitted"] = count(emitted);
        harness.page("/index.html", testing_shell::script_page("await ipc.invoke('ready', {});"));
        harness.page("/main.html", testing_shell::script_page(
                                       std::string(c.main_listens ? "await ipc.listen('mivor:recorder:stop-clicked', () => {});" : "") +
                                       "await ipc.invoke('ready', {});"));
        const auto wait_for = [&](int& counter, int n) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return counter >= n; });
        };
        bool answered = false;
        std::optional<bool> visible_before, visible_after;
        harness.setups.push_back([&](shell::App& app) -> base::Status {
            auto options = commands::recorder_controls_window_options();
            options.url = "index.html";
            auto controls = app.create_window(options);
            if (!controls) return base::fail(controls.error());
            shell::WindowOptions main{.label = "main", .url = "main.html", .title = "main"};
            main.visible = false;
            if (auto made = app.create_window(main); !made) return base::fail(made.error());
            commands::hide_controls_on_their_stop(app);
            testing_shell::start_scenario(app, [&, window = *controls](const shell::App& app) {
                if (!wait_for(ready, 2)) return;
                FakeMain fake;
                (void)show(app, services_with(app, fake), false, "video");
                settle(app);
                visible_before = app.is_visible(window).value_or(false);
                const auto sender = app.window_by_label(c.sender);
                (void)windows::run_on_main_thread_sync(app, [&] {
                    return app.eval(*sender, "window.__mivorIpc.emit('mivor:recorder:stop-clicked', null)"
                                             ".then(() => window.__mivorIpc.invoke('emitted', {}))");
                });
                answered = wait_for(emitted, 1);
                settle(app);
                visible_after = app.is_visible(window).value_or(true);
            });
            return {};
        });
        ASSERT_EQ(harness.run(), 0);
        ASSERT_TRUE(answered) << "the page did not emit";
        EXPECT_EQ(visible_before, true);
        EXPECT_EQ(visible_after, !c.hidden);
    }
}

namespace late_page {

// A controls page that listens for the pause state and the notice before it hears of a showing,
// then for the showing and the recording's clock, and tells the test what it hears; once it
// listens it asks for "test:flush", which comes after whatever the listening brought.
const std::string kListeningPage = testing_shell::script_page(R"JS(
  for (const event of ['mivor:recorder:pause-state', 'mivor:recorder:notice', 'mivor:recorder-controls:configure',
                       'mivor:recorder-controls:shown', 'mivor:recorder-controls:hidden',
                       'mivor:recorder-controls:clock', 'test:flush'])
    await ipc.listen(event, (m) => ipc.invoke('heard', {event: m.event, payload: m.payload}));
  await ipc.invoke('listening', {});)JS");

struct Step {
    enum Kind { Show, Hide, Pause, Resume, Notice, Load, Reload, Wait } kind;
    std::optional<std::string> mode = std::nullopt;  // with Show
    std::chrono::seconds wait{};                      // with Wait: the native side's clock moves on
};

struct LateCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> heard;  // by the page, in order; "flush" ends each listening
};

// The seconds of an elapsed text "m:ss" after the phase in a reading; -1 for anything else.
int seconds_shown(const std::string& reading) {
    const auto space = reading.find(' '), colon = reading.rfind(':');
    if (space == std::string::npos || colon == std::string::npos || colon < space) return -1;
    try {
        return std::stoi(reading.substr(space + 1, colon - space - 1)) * 60 + std::stoi(reading.substr(colon + 1));
    } catch (...) {
        return -1;
    }
}

// A page's clock counting on: the reading that ran past `from` seconds.
struct Counting {
    std::string reading;
    int from = 0;
    int bound = 0;  // the most it may show: `from` and the seconds that passed since `act`, rounded up
};

struct LateRun {
    testing_shell::ShellHarness harness;
    // The native side's time, moved by the scenario alone.
    testing_media::ManualClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heard;
    // The built page's clock as the last reading found it: "<phase> <elapsed text>".
    std::string reading;
    std::size_t readings = 0;

    LateRun() {
        harness.commands["heard"] = [this](shell::App&, shell::Invocation& call) {
            const auto* args = call.args().object();
            const auto* event = args ? base::json::find(*args, "event") : nullptr;
            const auto* payload = args ? base::json::find(*args, "payload") : nullptr;
            std::string name = event && event->string() ? *event->string() : "?";
            name = name.substr(name.rfind(':') + 1);
            {
                std::lock_guard lock(mutex);
                heard.push_back(name == "flush" ? name : name + " " + base::json::to_compact(payload ? *payload : Value()));
            }
            changed.notify_all();
            call.resolver.json(nullptr);
        };
        harness.commands["listening"] = [](shell::App& app, shell::Invocation& call) {
            (void)app.emit_to(call.caller.window_label, "test:flush", nullptr);
            call.resolver.json(nullptr);
        };
        harness.commands["clock-reading"] = [this](shell::App&, shell::Invocation& call) {
            const auto* args = call.args().object();
            const auto* text = args ? base::json::find(*args, "text") : nullptr;
            {
                std::lock_guard lock(mutex);
                reading = text && text->string() ? *text->string() : "";
                ++readings;
            }
            changed.notify_all();
            call.resolver.json(nullptr);
        };
    }

    // Builds the controls' window with its page not loaded yet (its address `url` when given) and
    // the replay over `clock`, then runs `scenario` with the window.
    void late_window(std::optional<std::string> url, std::function<void(const shell::App&, shell::WindowId)> scenario) {
        harness.setups.push_back([this, url, scenario](shell::App& app) -> base::Status {
            auto options = commands::recorder_controls_window_options();
            if (url) options.url = *url;
            options.load_later = true;
            auto made = app.create_window(options);
            if (!made) return base::fail(made.error());
            commands::replay_to_late_controls_page(app, *made, clock);
            testing_shell::start_scenario(app, [scenario, window = *made](const shell::App& app) { scenario(app, window); });
            return {};
        });
    }

    bool wait_for_flushes(std::size_t flushes) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60),
                                [&] { return std::ranges::count(heard, std::string("flush")) >= std::ptrdiff_t(flushes); });
    }
    bool wait_for(const std::string& what) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return std::ranges::count(heard, what) > 0; });
    }

    // Reads the clock the page in `window` shows until `done` holds for the reading (60 s at
    // most; a page still loading answers nothing); answers the last reading.
    std::string read_clock_until(const shell::App& app, shell::WindowId window,
                                 const std::function<bool(const std::string&)>& done) {
        constexpr const char* kRead = R"JS(window.__mivorIpc && window.__mivorIpc.invoke('clock-reading', {
            text: (document.querySelector('.recorder-controls')?.dataset.phase ?? '?') + ' ' +
                  (document.querySelector('.rc-elapsed')?.textContent ?? '?')}))JS";
        std::string last;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < until;) {
            std::size_t asked = 0;
            {
                std::lock_guard lock(mutex);
                asked = readings;
            }
            (void)windows::run_on_main_thread_sync(app, [&] { return app.eval(window, kRead); });
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, std::chrono::seconds(2), [&] { return readings > asked; })) {
                last = reading;
                if (done(last)) return last;
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }

    // After `act`, reads the page's clock until it runs past `from` seconds: a clock counting from
    // there gets past it in a second, one counting from its own load only after `from` more.
    Counting count_on(const shell::App& app, shell::WindowId window, int from, const std::function<void()>& act) {
        const auto acting = std::chrono::steady_clock::now();
        act();
        Counting counting{.from = from};
        counting.reading = read_clock_until(app, window, [&](const std::string& r) {
            return r.starts_with("recording ") && seconds_shown(r) > from;
        });
        counting.bound = from + 1 + int(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::steady_clock::now() - acting).count());
        return counting;
    }
};

void pause_state(const shell::App& app, bool paused) {
    (void)app.emit("mivor:recorder:pause-state", base::json::Object{{"paused", paused}, {"problem", nullptr}});
}

base::Status load(const shell::App& app, shell::WindowId window, bool again) {
    return windows::run_on_main_thread_sync(app, [&] { return again ? app.eval(window, "location.reload()") : app.load_page(window); });
}

}  // namespace late_page

// A controls page that loads, or loads again, after the controls were configured and shown ends
// as one loaded before: it is told the mode, the showing, and the pause state and notice of this
// showing, each once it listens and the latter two only after the showing; after a hide, only
// the mode. Start-up loads the page once the main page is ready, which a recording asked for at
// start can beat. A page that heard of the showing late is told the time recorded since the show,
// pauses left out, so its clock counts from the recording's start and not from its own load.
TEST(RecorderControls, APageThatLoadsAfterTheShowIsToldWhatItMissed) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    using late_page::Step;
    using namespace std::chrono_literals;
    const auto wait = [](std::chrono::seconds by) { return Step{.kind = Step::Wait, .wait = by}; };
    const std::vector<late_page::LateCase> cases = {
        {"a voice note shown 5 s before the page loaded",
         {{Step::Show, "audio"}, wait(5s), {Step::Load}},
         {R"(configure {"mode":"audio"})", "shown null", R"(clock {"elapsedMs":5000,"paused":false})", "flush"}},
        {"paused, with a notice, before the page loaded",
         {{Step::Show, "video"}, wait(4s), {Step::Pause}, wait(20s), {Step::Notice}, {Step::Load}},
         {R"(configure {"mode":"video"})", "shown null", R"(notice {"message":"no camera"})",
          R"(pause-state {"paused":true,"problem":null})", R"(clock {"elapsedMs":4000,"paused":true})", "flush"}},
        {"paused and resumed before the page loaded",
         {{Step::Show, "video"}, wait(3s), {Step::Pause}, wait(10s), {Step::Resume}, wait(2s), {Step::Load}},
         {R"(configure {"mode":"video"})", "shown null", R"(pause-state {"paused":false,"problem":null})",
          R"(clock {"elapsedMs":5000,"paused":false})", "flush"}},
        {"shown, paused and hidden before the page loaded",
         {{Step::Show, "video"}, wait(3s), {Step::Pause}, {Step::Hide}, {Step::Load}},
         {R"(configure {"mode":"video"})", "flush"}},
        {"a second recording shown before the page loaded",
         {{Step::Show, "video"}, wait(9s), {Step::Hide}, {Step::Show, "audio"}, wait(2s), {Step::Load}},
         {R"(configure {"mode":"audio"})", "shown null", R"(clock {"elapsedMs":2000,"paused":false})", "flush"}},
        {"nothing shown yet", {{Step::Load}}, {"flush"}},
        {"the page loaded again during a recording",
         {{Step::Load}, {Step::Show, "audio"}, wait(7s), {Step::Reload}},
         {"flush", R"(configure {"mode":"audio"})", "shown null", R"(clock {"elapsedMs":0,"paused":false})",
          R"(configure {"mode":"audio"})", "shown null", R"(clock {"elapsedMs":7000,"paused":false})", "flush"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        late_page::LateRun run;
        run.harness.page("/index.html", late_page::kListeningPage);
        bool waited = true;
        run.late_window("index.html", [&](const shell::App& app, shell::WindowId window) {
            FakeMain main;
            const auto services = services_with(app, main);
            std::size_t loads = 0;
            for (const Step& step : c.steps) {
                switch (step.kind) {
                    case Step::Show:
                        (void)show(app, services, false, step.mode);
                        if (loads > 0) waited = waited && run.wait_for("shown null");
                        break;
                    case Step::Hide: (void)hide(app, services); break;
                    case Step::Pause:
                    case Step::Resume: late_page::pause_state(app, step.kind == Step::Pause); break;
                    case Step::Notice:
                        (void)app.emit("mivor:recorder:notice", base::json::Object{{"message", "no camera"}});
                        break;
                    case Step::Load:
                    case Step::Reload:
                        (void)late_page::load(app, window, step.kind == Step::Reload);
                        waited = waited && run.wait_for_flushes(++loads);
                        break;
                    case Step::Wait: run.clock.advance(step.wait); break;
                }
                settle(app);
            }
        });
        ASSERT_EQ(run.harness.run(std::chrono::seconds(120)), 0);
        EXPECT_TRUE(waited) << "the page did not answer in time";
        std::lock_guard lock(run.mutex);
        EXPECT_EQ(run.heard, c.heard);
    }

    // The program's own controls page shows it: loaded while a recording stands paused after 65 s
    // of it (and 30 s of pause), it shows 1:05 and, resumed, counts on from there; loaded again
    // after 20 s more of recording, it counts on from 1:25.
    SCOPED_TRACE("the built controls page");
    late_page::LateRun run;
    run.harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    std::string loaded_paused;
    late_page::Counting resumed, reloaded;
    run.late_window(std::nullopt, [&](const shell::App& app, shell::WindowId window) {
        FakeMain main;
        (void)show(app, services_with(app, main), false, "video");
        run.clock.advance(65s);
        late_page::pause_state(app, true);
        settle(app);
        run.clock.advance(30s);
        (void)late_page::load(app, window, false);
        loaded_paused = run.read_clock_until(app, window, [](const auto& r) { return r == "paused 1:05"; });
        resumed = run.count_on(app, window, 65, [&] { late_page::pause_state(app, false); });
        run.clock.advance(20s);
        reloaded = run.count_on(app, window, 85, [&] { (void)late_page::load(app, window, true); });
    });
    ASSERT_EQ(run.harness.run(std::chrono::seconds(240)), 0);
    EXPECT_EQ(loaded_paused, "paused 1:05");
    for (const auto& counting : {resumed, reloaded}) {
        EXPECT_TRUE(counting.reading.starts_with("recording ")) << counting.reading;
        EXPECT_GT(late_page::seconds_shown(counting.reading), counting.from) << counting.reading;
        EXPECT_LE(late_page::seconds_shown(counting.reading), counting.bound) << counting.reading;
    }
}

// A controls page loaded in time hears of the showing only after the recorder's start has
// answered, the answer reached the main page and that page asked for the controls: seconds, on a
// busy machine, which here the native clock runs through between the start and the show. The
// page shows the recording's time all the same, within a second, and counts on from it; a pause
// stands at the recorded time, whatever the page counted meanwhile, and a resume goes on from
// there.
TEST(RecorderControls, APageLoadedInTimeShowsTheRecordingsTimeNotItsOwn) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;
    late_page::LateRun run;
    run.harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    std::string idle, shown, paused;
    late_page::Counting resumed;
    double shown_after = 0;  // real seconds between the show and the reading
    run.late_window(std::nullopt, [&](const shell::App& app, shell::WindowId window) {
        (void)late_page::load(app, window, false);
        idle = run.read_clock_until(app, window, [](const auto& r) { return r == "idle 0:00"; });
        commands::remember_recording_started(app);
        run.clock.advance(6s);  // the start's answer on its way, the show on its way
        FakeMain main;
        const auto showing = Steady::now();
        (void)show(app, services_with(app, main), false, "video");
        shown = run.read_clock_until(app, window, [](const auto& r) { return r.starts_with("recording "); });
        shown_after = std::chrono::duration<double>(Steady::now() - showing).count();
        run.clock.advance(3s);
        late_page::pause_state(app, true);
        paused = run.read_clock_until(app, window, [](const auto& r) { return r == "paused 0:09"; });
        resumed = run.count_on(app, window, 9, [&] { late_page::pause_state(app, false); });
    });
    ASSERT_EQ(run.harness.run(std::chrono::seconds(240)), 0);
    EXPECT_EQ(idle, "idle 0:00");
    // The recording had run 6 s at the show, and the page's own time since.
    ASSERT_TRUE(shown.starts_with("recording ")) << shown;
    EXPECT_GE(late_page::seconds_shown(shown), 6 - 1) << shown;
    EXPECT_LE(late_page::seconds_shown(shown), 6 + int(shown_after) + 1) << shown << " after " << shown_after << " s";
    EXPECT_EQ(paused, "paused 0:09");
    EXPECT_TRUE(resumed.reading.starts_with("recording ")) << resumed.reading;
    EXPECT_GT(late_page::seconds_shown(resumed.reading), resumed.from) << resumed.reading;
    EXPECT_LE(late_page::seconds_shown(resumed.reading), resumed.bound) << resumed.reading;
}

}  // namespace
