// The post-capture panel, the hand-over, the capture launcher and the debugger on real windows
// under Xvfb: where the panel goes on a two-monitor display and when the pointer is off every
// display, the commands called from real pages, and the launcher's refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/json/write.h"
#include "commands/capture_launcher.h"
#include "commands/debugger_window.h"
#include "commands/post_capture_hud.h"
#include "lib/fire_capture.h"
#include "lib/main_page.h"
#include "main_visibility/main_visibility.h"
#include "platform/capture/shareable_content.h"
#include "support/dispatched_shell.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
using namespace std::chrono_literals;
using base::json::Value;
using testing_shell::field;
using testing_x11::WindowFacts;

// Restores the monitor layout when a test ends, including when an ASSERT returns early.
struct MonitorsBack {
    ~MonitorsBack() { testing_x11::reset_monitors(); }
};

// A shell whose `scenario` runs on a thread of its own (every window step crosses to the main
// thread); the run ends when it returns.
int run_scenario(std::function<void(const shell::App&)> scenario) {
    // Serves one page at /index.html, so every window the shell opens gets this page.
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><body style=\"background:#888\">panel</body>");
    harness.setups.push_back([scenario](shell::App& app) -> base::Status {
        // The thread is detached, so it captures its own copies of app and scenario rather than
        // references into the setup.
        std::thread([app, scenario] {
            scenario(app);
            app.exit(0);
        }).detach();
        return {};
    });
    // Returns the harness's exit code, which is 0 when the scenario returned and exit(0) was
    // called.
    return harness.run();
}

// Waits (5 s at most) until the X server lists `count` monitors.
bool wait_for_monitors(std::size_t count) {
    // 200 checks 25 ms apart make the 5 s limit. A failed listing counts as "not yet" rather than
    // as an error.
    for (int i = 0; i < 200; ++i) {
        auto listed = platform::capture::displays();
        if (listed && listed->size() == count) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

base::Status show_hud(const shell::App& app, const std::string& share_id) {
    // Carries only the required fields; the id varies so a second show can be told apart from the
    // first.
    const commands::PostCaptureHudPayload payload{.share_id = share_id, .viewer_url = "u", .content_type = "image/png"};
    return windows::run_on_main_thread_sync(app, [app, payload] { return commands::show_post_capture_hud_sync(app, payload); });
}

WindowFacts panel_at(int x, int y) {
    // Waits until the window titled Mivor is mapped at exactly (x, y). This both waits out the
    // move and pins the position.
    return testing_x11::wait_for_window("Mivor", [&](const WindowFacts& f) { return f.mapped && f.x == x && f.y == y; });
}

TEST(PostCaptureHud, FollowsThePointerAcrossTwoMonitors) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MonitorsBack back;
    ASSERT_TRUE(testing_x11::split_screen(true));
    std::vector<WindowFacts> seen;
    std::vector<std::string> failures;
    const int code = run_scenario([&](const shell::App& app) {
        // Returning push_back's void result leaves the lambda early once the failure is recorded.
        if (!wait_for_monitors(2)) return failures.push_back("the shell never listed two monitors");
        // Right monitor (1920..3840): 24 in from its right edge, 96 above its bottom.
        testing_x11::warp_pointer(2500, 500);
        if (auto shown = show_hud(app, "s1"); !shown) failures.push_back(shown.error());
        // 3840 − 360 − 24 = 3456 and 1080 − 280 − 96 = 704: the panel's 360×280 size plus the
        // margins, taken from the right monitor's corner.
        seen.push_back(panel_at(3840 - 360 - 24, 1080 - 280 - 96));
        // Shown, the panel still leaves the keyboard where it was.
        std::this_thread::sleep_for(200ms);
        // Succeeds only if the call crosses to the main thread and the panel is not focused. The
        // label is looked up and dereferenced directly because the show above has just built the
        // window.
        auto focused = windows::run_on_main_thread_sync(app, [app] {
            return app.is_focused(*app.window_by_label(commands::kPostCaptureHudLabel));
        });
        if (!focused || *focused) failures.push_back("the shown panel took the focus");
        // A second show moves the same window to the left monitor, now under the pointer.
        testing_x11::warp_pointer(300, 900);
        if (auto shown = show_hud(app, "s2"); !shown) failures.push_back(shown.error());
        // The left monitor's right edge is at 1920, so x = 1920 − 360 − 24 = 1536; y stays 704.
        seen.push_back(panel_at(1920 - 360 - 24, 1080 - 280 - 96));
        // Counts windows carrying the panel's label. Exactly one shows the second show reused the
        // window instead of building another.
        auto count = windows::run_on_main_thread_sync(app, [app] {
            int n = 0;
            for (const auto& w : app.windows()) n += w.label == commands::kPostCaptureHudLabel;
            return n;
        });
        if (!count || *count != 1) failures.push_back("the panel window was built more than once");
    });
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_EQ(seen.size(), 2u);
    // Recorded positions, checked after the run ends, since panel_at only waits and does not
    // itself fail.
    EXPECT_EQ(std::pair(seen[0].x, seen[0].y), std::pair(3456, 704));
    EXPECT_EQ(std::pair(seen[1].x, seen[1].y), std::pair(1536, 704));
    for (const auto& f : seen) {
        EXPECT_EQ(std::pair(f.width, f.height), std::pair(360, 280));
        // The session runs no compositing manager: a transparent panel keeps the screen's visual
        // and paints the desktop under it itself.
        EXPECT_EQ(f.depth, 24) << "an alpha visual shows black without a compositing manager";
    }
}

TEST(PostCaptureHud, PointerOffEveryDisplayFallsBackToThePrimary) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MonitorsBack back;
    // Two 1000x800 monitors with a gap between them and nothing below 800.
    ASSERT_TRUE(testing_x11::xrandr({"--setmonitor", "mivor-left", "1000/264x800/211+2000+0", "none"}));
    ASSERT_TRUE(testing_x11::xrandr({"--setmonitor", "*mivor-right", "1000/264x800/211+0+0", "screen"}));
    std::vector<WindowFacts> seen;
    std::vector<std::string> failures;
    const int code = run_scenario([&](const shell::App& app) {
        if (!wait_for_monitors(2)) return failures.push_back("the shell never listed two monitors");
        // (1500, 950) lies in the gap and below both monitors, so it is on no display.
        testing_x11::warp_pointer(1500, 950);
        if (auto shown = show_hud(app, "s1"); !shown) failures.push_back(shown.error());
        // The offsets are the panel plus its margins: 384 = 360 + 24 and 376 = 280 + 96. On the
        // primary monitor that puts the panel at 1000 − 384 = 616 and 800 − 376 = 424.
        seen.push_back(panel_at(1000 - 384, 800 - 376));
        // Over the other, non-primary monitor it goes there.
        testing_x11::warp_pointer(2100, 100);
        if (auto shown = show_hud(app, "s1"); !shown) failures.push_back(shown.error());
        seen.push_back(panel_at(3000 - 384, 800 - 376));
    });
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::pair(seen[0].x, seen[0].y), std::pair(616, 424));
    EXPECT_EQ(std::pair(seen[1].x, seen[1].y), std::pair(2616, 424));
}

TEST(CaptureLauncherWindow, CentredOnThePointersDisplayAndTheDebuggerKeepsItsPlace) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    MonitorsBack back;
    // The right monitor spans 1920..3840 × 0..1080, which the centring check below relies on.
    ASSERT_TRUE(testing_x11::split_screen(false));
    std::vector<WindowFacts> seen;
    std::vector<std::string> failures;
    const int code = run_scenario([&](const shell::App& app) {
        if (!wait_for_monitors(2)) return failures.push_back("the shell never listed two monitors");
        testing_x11::warp_pointer(3000, 200);
        auto launched = windows::run_on_main_thread_sync(app, [app] { return commands::show_capture_launcher_for(app); });
        if (!launched) failures.push_back(launched.error());
        // The launcher's window is titled "New Mivo"; the first shot is taken once it is mapped.
        seen.push_back(testing_x11::wait_for_window("New Mivo", [](const WindowFacts& f) { return f.mapped; }));
        auto closed = windows::run_on_main_thread_sync(app, [app] { return commands::close_capture_launcher(app); });
        if (!closed) failures.push_back(closed.error());
        // After closing, the test waits for the same window to be unmapped, so closing hides the
        // window rather than leaving it on screen.
        seen.push_back(testing_x11::wait_for_window("New Mivo", [](const WindowFacts& f) { return !f.mapped; }));

        auto debugger = windows::run_on_main_thread_sync(app, [app] { return commands::show_debugger_window_sync(app); });
        if (!debugger) failures.push_back(debugger.error());
        // First showing of the debugger, at its default 1080×760.
        seen.push_back(testing_x11::wait_for_window("Mivor Debugger", [](const WindowFacts& f) { return f.mapped; }));
        // The user moves and shrinks it; the next show leaves it so.
        (void)windows::run_on_main_thread_sync(app, [app] {
            auto window = app.window_by_label(commands::kDebuggerLabel);
            (void)app.request(*window, shell::SetSize{{800, 600}});
            (void)app.request(*window, shell::SetPosition{{40, 50}});
        });
        // Waits until the move and resize have taken effect, so the second show starts from the
        // user's geometry and not from a pending one.
        testing_x11::wait_for_window("Mivor Debugger", [](const WindowFacts& f) { return f.width == 800 && f.x == 40; });
        debugger = windows::run_on_main_thread_sync(app, [app] { return commands::show_debugger_window_sync(app); });
        if (!debugger) failures.push_back(debugger.error());
        // A fixed pause, then one read: a second show that moved or resized the window back would
        // appear in this read.
        std::this_thread::sleep_for(200ms);
        seen.push_back(testing_x11::read_window("Mivor Debugger"));
        auto missing = windows::run_on_main_thread_sync(app, [app] { return commands::open_webview_devtools(app, "nowhere"); });
        // The error is pushed as a failure either way, so after the run the test expects exactly
        // one failure, carrying this command's message.
        failures.push_back(missing ? "devtools for a missing web view succeeded" : missing.error());
    });
    ASSERT_EQ(code, 0);
    ASSERT_EQ(failures.size(), 1u) << failures.front();
    EXPECT_EQ(failures.back(), "no webview window labelled nowhere");
    ASSERT_EQ(seen.size(), 4u);
    // 430 × 650 centred on the right monitor (1920..3840 × 0..1080).
    EXPECT_EQ(std::tuple(seen[0].x, seen[0].y, seen[0].width, seen[0].height), std::tuple(2665, 215, 430, 650));
    EXPECT_FALSE(seen[1].mapped);
    EXPECT_EQ(std::pair(seen[2].width, seen[2].height), std::pair(1080, 760));
    EXPECT_TRUE(seen[3].mapped);
    // The second show kept the user's position and size, and the window stayed mapped.
    EXPECT_EQ(std::tuple(seen[3].x, seen[3].y, seen[3].width, seen[3].height), std::tuple(40, 50, 800, 600));
}

// Every window loads the same test page; it tells by its address which window it is in. The
// panel and the launcher report to the main page through events.
constexpr const char* kPages = R"JS(
  const search = location.search;
  if (search.includes('overlay=post-capture')) {
    const devtools = await ipc.invoke('open_webview_devtools').then(v => JSON.stringify(v), e => 'error: ' + e);
    const stored = await ipc.invoke('get_post_capture_hud_payload');
    await ipc.emit('test:panel', {devtools, storedShareId: stored && stored.shareId});
    return;
  }
  if (search.includes('overlay=capture-launcher')) {
    await ipc.listen('mivor:capture-launcher:opened', m => ipc.emit('test:launcher-opened', m.payload));
    await ipc.emit('test:launcher-ready', {});
    return;
  }
  const fired = [];
  window.__mivorHotkeyCapture = id => fired.push(id);
  const heard = [];
  const hear = name => ipc.listen(name, m => heard.push(name.split(':').pop() + ' ' + JSON.stringify(m.payload)));
  await hear('mivor:post-capture-hud');
  await hear('mivor:open-share-in-main');
  await hear('mivor:discard-share-from-hud');
  await ipc.emit('mivor:page-ready', null);
  const next = name => new Promise(done => { ipc.listen(name, m => done(m.payload)); });
  const panel = next('test:panel');
  const launcherReady = next('test:launcher-ready');
  const launcherOpened = next('test:launcher-opened');
  const call = (command, args) => ipc.invoke(command, args).then(v => JSON.stringify(v), e => 'error: ' + e);
  const settle = () => new Promise(done => setTimeout(done, 300));
  const r = {};
  r.updateBeforeShow = await call('update_post_capture_hud', {payload: ['s0', 'u', null, 'v', null]});
  r.show = await call('show_post_capture_hud', {payload: ['s1', 'https://v/1', null, 'image/png', null]});
  r.get = await call('get_post_capture_hud_payload');
  r.updateSame = await call('update_post_capture_hud',
      {payload: {contentType: 'image/png', shareId: 's1', viewerUrl: 'https://v/1', processingState: 'ready', autoCloseMs: 5}});
  r.updateOther = await call('update_post_capture_hud', {payload: {shareId: 's2', viewerUrl: 'u', contentType: 'v'}});
  r.panel = await panel;
  r.close = await call('close_post_capture_hud');
  r.updateHidden = await call('update_post_capture_hud', {payload: {shareId: 's1', viewerUrl: 'u', contentType: 'v', title: 'late'}});
  r.getAfterClose = await call('get_post_capture_hud_payload');
  r.open = await call('open_mivo_in_main', {shareId: 's1'});
  r.discardWithoutRequest = await call('discard_mivo_from_hud', {shareId: 's1'});
  r.discard = await call('discard_mivo_from_hud', {viewerUrl: null, requestId: 'q1', shareId: 's1'});
  await settle();
  r.heard = heard;

  r.unknownLeaf = await call('trigger_capture_from_launcher', {leafId: "x');alert(1);//"});
  r.beforeShow = await call('trigger_capture_from_launcher', {leafId: 'image.capture.region'});
  r.firstShow = await call('show_capture_launcher');
  await launcherReady;
  r.secondShow = await call('show_capture_launcher');
  const opened = await launcherOpened;
  r.badRequest = await call('trigger_capture_from_launcher', {leafId: 'video.capture', requestId: 'a b'});
  r.staleRequest = await call('trigger_capture_from_launcher', {leafId: 'video.capture', requestId: 'launcher-0'});
  r.staleClose = await call('close_capture_launcher', {requestId: 'launcher-0'});
  r.chosen = await call('trigger_capture_from_launcher', {leafId: 'video.capture', requestId: opened.requestId});
  r.closeAnswered = await call('close_capture_launcher', {requestId: opened.requestId});
  r.again = await call('trigger_capture_from_launcher', {leafId: 'video.capture', requestId: opened.requestId});
  await settle();
  r.fired = fired;
  r.closeLauncher = await call('close_capture_launcher');
  await ipc.invoke('report', r);
)JS";

TEST(HudCommands, AnswerFromRealPages) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::DispatchedShell s;
    s.harness.page("/index.html", testing_shell::script_page(kPages));
    // Before the page loads, the setup registers a main-hidden state and a launcher that opens
    // through show_capture_launcher_for, then installs the main-page gate.
    s.harness.setups.push_back([](shell::App& app) -> base::Status {
        app.manage(main_visibility::MainHiddenState{});
        app.manage(lib::CaptureLauncher{commands::show_capture_launcher_for});
        lib::install_main_page_gate(app);
        return {};
    });
    // The run ends when the page invokes report; s.report holds the object it passed.
    ASSERT_EQ(s.harness.run(90s), 0);
    const Value& r = s.report;

    // The page turns each answer into a string with JSON.stringify, or into "error: …" on refusal.
    // A void answer is therefore the string "null", encoded here again as "\"null\"".
    EXPECT_EQ(field(r, "updateBeforeShow"), "\"null\"");
    EXPECT_EQ(field(r, "show"), "\"null\"");
    const std::string shown =
        R"({"shareId":"s1","viewerUrl":"https://v/1","title":null,"contentType":"image/png","previewUrl":null,)"
        R"("processingState":null,"processingPhase":null,"autoCloseMs":null})";
    // The update for the same share id s1 replaces processingState with "ready" and autoCloseMs
    // with 5; every other field is unchanged.
    const std::string updated =
        R"({"shareId":"s1","viewerUrl":"https://v/1","title":null,"contentType":"image/png","previewUrl":null,)"
        R"("processingState":"ready","processingPhase":null,"autoCloseMs":5})";
    // The page returned a JSON string, so the expected value is the compact encoding of that
    // string.
    EXPECT_EQ(field(r, "get"), base::json::to_compact(Value(shown)));
    EXPECT_EQ(field(r, "updateSame"), "\"null\"");
    // An update for another share id is answered with null too. The heard list below shows it
    // reached no page.
    EXPECT_EQ(field(r, "updateOther"), "\"null\"");
    // The panel's own page got null from open_webview_devtools without a label, and read back s1
    // as the stored share id.
    EXPECT_EQ(field(r, "panel"), R"({"devtools":"null","storedShareId":"s1"})");
    EXPECT_EQ(field(r, "close"), "\"null\"");
    EXPECT_EQ(field(r, "updateHidden"), "\"null\"");
    // After the close, get still returns the payload as updated, without the title "late". The
    // update sent while the panel was hidden answered null but changed nothing stored.
    EXPECT_EQ(field(r, "getAfterClose"), base::json::to_compact(Value(updated)));
    EXPECT_EQ(field(r, "open"), "\"null\"");
    // A discard without requestId is refused while its arguments are decoded, before anything is
    // emitted.
    EXPECT_EQ(field(r, "discardWithoutRequest"),
              "\"error: invalid args `requestId` for command `discard_mivo_from_hud`: command discard_mivo_from_hud "
              "missing required key requestId\"");
    EXPECT_EQ(field(r, "discard"), "\"null\"");
    // Only the show and the update for the same recording reach the pages; the hand-over's keys
    // come in their own order whatever order the arguments had.
    const base::json::Array heard{
        Value("post-capture-hud " + shown),
        Value("post-capture-hud " + updated),
        Value(R"(open-share-in-main {"action":null,"previewUrl":null,"requestId":null,"shareId":"s1"})"),
        Value(R"(discard-share-from-hud {"requestId":"q1","shareId":"s1","viewerUrl":null})"),
    };
    // Each heard entry is the event name after its last ':' plus the compact payload. The updates
    // before the show, for s2 and while hidden add no entry.
    EXPECT_EQ(field(r, "heard"), base::json::to_compact(Value(heard)));

    // The refusal quotes the unknown leaf id exactly as the page sent it.
    EXPECT_EQ(field(r, "unknownLeaf"), R"("error: unknown capture leaf id `x');alert(1);//`")");
    // A choice with no requestId, before any launcher showing, is answered with null and fires
    // image.capture.region, as fired shows.
    EXPECT_EQ(field(r, "beforeShow"), "\"null\"");
    EXPECT_EQ(field(r, "firstShow"), "\"null\"");
    // A second show while the launcher is open is also answered with null. The page takes the
    // current requestId from the opened event.
    EXPECT_EQ(field(r, "secondShow"), "\"null\"");
    // "a b" is refused as an invalid request id; only the message's prefix is checked.
    EXPECT_NE(field(r, "badRequest").find("error: invalid requestId"), std::string::npos) << field(r, "badRequest");
    // "launcher-0" is not the current showing's id, so it is refused as stale for both a choice
    // and a close.
    EXPECT_EQ(field(r, "staleRequest"), "\"error: stale capture launcher request `launcher-0`\"");
    // A close for an earlier showing, or for one a choice answered, hides nothing.
    EXPECT_EQ(field(r, "staleClose"), "\"error: stale capture launcher request `launcher-0`\"");
    // A choice with the current requestId is answered with null and fires video.capture.
    EXPECT_EQ(field(r, "chosen"), "\"null\"");
    // Once a choice has answered a showing, its requestId counts as stale for a close and for a
    // second choice alike.
    EXPECT_NE(field(r, "closeAnswered").find("error: stale capture launcher request"), std::string::npos)
        << field(r, "closeAnswered");
    EXPECT_NE(field(r, "again").find("error: stale capture launcher request"), std::string::npos) << field(r, "again");
    // The refused choices fired nothing; the one before any show and the answered one did.
    EXPECT_EQ(field(r, "fired"), R"(["image.capture.region","video.capture"])");
    // A close with no requestId is answered with null.
    EXPECT_EQ(field(r, "closeLauncher"), "\"null\"");
}

}  // namespace
