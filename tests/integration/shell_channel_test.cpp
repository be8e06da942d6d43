// The command channel and events in real WebKitGTK windows on the headless display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <filesystem>

#include <sys/stat.h>

#include "app_context/asset_scope.h"
#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "lib/navigation.h"
#include "lib/shell_context.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "windows/shell_event_emitter.h"

namespace {

using base::json::Object;
using base::json::Value;
namespace shell = platform::shell;

// 5 * 1024 * 1024 = 5,242,880 bytes are sent raw and compared byte for byte, to show that a large
// raw body comes back whole.
constexpr int kRawSize = 5 * 1024 * 1024;

// Returns the named member as compact JSON, or "<absent>" when the report is not an object or
// lacks the key. Strings keep their JSON quotes, for example "\"mp4\"".
std::string field(const Value& report, std::string_view name) {
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value ? base::json::to_compact(*value) : "<absent>";
}

// Unlike the add-ons file, this registers only "report"; each test creates its own windows.
void report_and_exit(testing_shell::ShellHarness& harness, Value& report) {
    harness.commands["report"] = [&report](shell::App& app, shell::Invocation& call) {
        report = call.args();
        call.resolver.json(nullptr);
        app.exit(0);
    };
}

TEST(ShellChannel, JsonRawBodiesAndErrorsComeBackByteExact) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    std::vector<shell::Header> raw_headers;
    std::string raw_window;
    // The arguments go back unchanged, so the JSON round trip can be compared as text.
    harness.commands["echo_json"] = [](shell::App&, shell::Invocation& call) { call.resolver.json(call.args()); };
    // The command records the headers and caller label for the checks at the end, and rejects any
    // payload that is not raw Bytes.
    harness.commands["raw_plus_one"] = [&](shell::App&, shell::Invocation& call) {
        raw_headers = call.headers;
        raw_window = call.caller.window_label;
        auto* bytes = std::get_if<shell::Bytes>(&call.payload);
        if (!bytes) return call.resolver.error("expected raw bytes");
        // Answered from another thread, as a command on a worker would.
        std::thread([data = std::move(bytes->data), resolver = call.resolver]() mutable {
            // Each byte is incremented modulo 256, so 255 becomes 0; the page checks every byte
            // against ((sent + 1) & 255).
            for (auto& c : data) c = char((static_cast<unsigned char>(c) + 1) & 0xff);
            resolver.bytes(std::move(data));
        }).detach();
    };
    harness.commands["fail"] = [](shell::App&, shell::Invocation& call) {
        // The message contains quotes and non-ASCII letters, which checks how the error text is
        // escaped on its way to the page.
        call.resolver.error("boom: \"quoted\" and ünïcode");
    };
    // This command never answers; the page still has to get a rejection, with the text checked
    // below.
    harness.commands["dropped"] = [](shell::App&, shell::Invocation&) {};
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {};
      const sent = {text: 'héllo "q" \\ /', n: 42, big: 12345678901234, list: [1, 2.5, null, true, false],
                    nested: {a: {b: 'c'}}, empty: {}, none: []};
      r.json = await ipc.invoke('echo_json', sent);
      const bytes = new Uint8Array()JS" + std::to_string(kRawSize) + R"JS();
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + 3) & 255;
      const back = new Uint8Array(await ipc.invoke('raw_plus_one', bytes,
                                  {headers: {'x-mivor-extension': 'webm', 'x-mivor-chunk-id': '17'}}));
      let same = back.length === bytes.length;
      for (let i = 0; same && i < bytes.length; i++) same = back[i] === ((bytes[i] + 1) & 255);
      r.rawLength = back.length;
      r.rawSame = same;
      for (const [key, command, args] of [['error', 'fail', {}], ['notFound', 'no_such_command', {}],
                                          ['denied', 'plugin:window|hide', {}], ['dropped', 'dropped', {}]]) {
        try { await ipc.invoke(command, args); r[key] = 'resolved'; } catch (e) { r[key] = e; }
      }
      r.label = await ipc.invoke('plugin:app|version');
      await ipc.invoke('report', r);
    )JS"));
    // The window is labelled "main", which is what raw_window and the access request are expected
    // to name.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .url = "index.html", .title = "channel"});
        if (!made) return base::fail(made.error());
        return {};
    });

    ASSERT_EQ(harness.run(), 0) << base::json::to_compact(report);
    // No "exception" key is expected, which means the page script ran to its report.
    EXPECT_EQ(field(report, "exception"), "<absent>");
    // The echo keeps 12345678901234, which is beyond 32 bits, as well as 2.5, null, and the empty
    // object and array, all byte for byte.
    EXPECT_EQ(field(report, "json"),
              R"({"text":"héllo \"q\" \\ /","n":42,"big":12345678901234,"list":[1,2.5,null,true,false],)"
              R"("nested":{"a":{"b":"c"}},"empty":{},"none":[]})");
    EXPECT_EQ(field(report, "rawLength"), std::to_string(kRawSize));
    EXPECT_EQ(field(report, "rawSame"), "true");
    EXPECT_EQ(field(report, "error"), R"("boom: \"quoted\" and ünïcode")");
    // An unknown command, a denied plugin command and an unanswered command each reject with their
    // own message.
    EXPECT_EQ(field(report, "notFound"), R"("Command no_such_command not found")");
    EXPECT_EQ(field(report, "denied"), R"("Command plugin:window|hide not allowed by ACL")");
    EXPECT_EQ(field(report, "dropped"), R"("command dropped was dropped without an answer")");
    EXPECT_EQ(field(report, "label"), R"("0.0.673")");
    EXPECT_EQ(raw_window, "main");
    auto has = [&](const std::string& name, const std::string& value) {
        return std::ranges::find(raw_headers, shell::Header{name, value}) != raw_headers.end();
    };
    EXPECT_TRUE(has("x-mivor-extension", "webm"));
    EXPECT_TRUE(has("x-mivor-chunk-id", "17"));
    // For raw bodies the shell adds content-type application/octet-stream next to the page's own
    // headers.
    EXPECT_TRUE(has("content-type", "application/octet-stream"));
    // The denied call is recorded as an access request, giving the command, the caller window and
    // local = true.
    ASSERT_FALSE(harness.access_requests.empty());
    EXPECT_EQ(harness.access_requests.front().command_key, "plugin:window|hide");
    EXPECT_EQ(harness.access_requests.front().caller.window_label, "main");
    EXPECT_TRUE(harness.access_requests.front().caller.local);
}

TEST(ShellChannel, TheShellsOwnCommandsAnswerFromThePage) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    // Calls without a label act on the calling window "main"; calls with label 'other' act on the
    // second window. `resize` sets main's size, which the page reads back later through
    // inner_size.
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {};
      const calls = [
        ['windows', 'plugin:window|get_all_windows', {}],
        ['webviews', 'plugin:webview|get_all_webviews', {}],
        ['resize', 'plugin:window|set_size', {width: 420, height: 260}],
        ['moveOther', 'plugin:window|set_position', {label: 'other', x: 700, y: 50}],
        ['title', 'plugin:window|title', {label: 'other'}],
        ['decorated', 'plugin:window|is_decorated', {label: 'other'}],
        ['visible', 'plugin:window|is_visible', {}],
        ['missing', 'plugin:window|is_visible', {label: 'nobody'}],
        ['primary', 'plugin:window|primary_monitor', {}],
        ['join', 'plugin:path|join', {paths: ['/a', 'b', '../c.txt']}],
        ['ext', 'plugin:path|extname', {path: '/x/movie.mp4'}],
        ['name', 'plugin:app|name', {}],
        ['unknown', 'plugin:window|hide_everything', {}],
        ['badArgs', 'plugin:window|set_size', {width: 'wide'}],
      ];
      for (const [key, command, args] of calls) {
        try { r[key] = await ipc.invoke(command, args); } catch (e) { r[key] = 'error: ' + e; }
      }
      await new Promise(done => setTimeout(done, 300));
      r.init = window.__initProbe;
      r.size = await ipc.invoke('plugin:window|inner_size', {});
      r.otherPosition = await ipc.invoke('plugin:window|outer_position', {label: 'other'});
      await ipc.invoke('report', r);
    )JS"));
    // The init script stores the type of window.__mivorIpc as the page starts. "other" loads
    // about:blank without decorations, giving title and is_decorated a window other than the
    // caller. The create results are discarded, so a window that fails to appear shows up as a
    // wrong answer in the report.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main",
                                 .inner_size = shell::LogicalSize{300, 200},
                                 .init_scripts = {"window.__initProbe = typeof window.__mivorIpc;"}});
        (void)app.create_window({.label = "other", .url = "about:blank", .title = "Other", .decorations = false});
        return {};
    });
    ASSERT_EQ(harness.run(), 0) << base::json::to_compact(report);
    struct Case {
        const char* key;
        const char* json;
    };
    // Examples: join(['/a', 'b', '../c.txt']) normalises to "/a/c.txt"; extname gives "mp4"
    // without the dot; set_size with a string width fails while its arguments are read; after the
    // 300 ms pause, main's size is the 420x260 set earlier and other sits at 700,50.
    const Case cases[] = {
        {"windows", R"(["main","other"])"},
        {"webviews", R"([{"label":"main","windowLabel":"main"},{"label":"other","windowLabel":"other"}])"},
        {"resize", "null"},
        {"moveOther", "null"},
        {"title", R"("Other")"},
        {"decorated", "false"},
        {"visible", "true"},
        {"missing", R"("error: window not found: nobody")"},
        {"primary", R"({"name":"screen","position":{"x":0,"y":0},"size":{"width":3840,"height":1080},"scaleFactor":1})"},
        {"join", R"("/a/c.txt")"},
        {"ext", R"("mp4")"},
        {"name", R"("Mivor")"},
        {"unknown", R"("error: Command plugin:window|hide_everything not found")"},
        {"badArgs", R"("error: invalid type: string \"wide\", expected f64")"},
        // Init scripts run at document start, after the shell's own.
        {"init", R"("object")"},
        {"size", R"({"width":420,"height":260})"},
        {"otherPosition", R"({"x":700,"y":50})"},
    };
    // The key is streamed into the failure message, so a mismatch names its call.
    for (auto& c : cases) EXPECT_EQ(field(report, c.key), c.json) << c.key;
}

TEST(ShellChannel, PageFromAnotherOriginIsRefusedEveryCommand) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    std::mutex mutex;
    std::string remote_result;
    std::atomic<bool> reported{false};
    // The handler runs on the server's thread. "/result" stores the page's findings and sets
    // `reported`; any other path gets the remote page that tries the channel.
    testing_http::LoopbackServer server([&](const testing_http::Request& request) {
        if (request.path == "/result") {
            std::lock_guard lock(mutex);
            // The mutex guards remote_result, which the test thread reads after the run.
            remote_result = request.body;
            reported = true;
            return testing_http::Response{200, "text/plain", "ok"};
        }
        // The remote page calls the channel directly and with the shell's own script, then reports.
        return testing_http::Response{200, "text/html", R"(<!doctype html><script>(async () => {
          const out = {};
          for (const command of ['echo_json', 'plugin:app|version']) {
            try {
              const r = await fetch('ipc://localhost/' + encodeURIComponent(command),
                                    {method: 'POST', headers: {'content-type': 'application/json'}, body: '{}'});
              out[command] = r.status + ' ' + await r.text();
            } catch (e) { out[command] = 'threw ' + e; }
          }
          out.hasIpc = typeof window.__mivorIpc;
          await fetch('/result', {method: 'POST', body: JSON.stringify(out)});
        })();</script>)"};
    });
    testing_shell::ShellHarness harness;
    // `dispatched` must stay 0, showing that no request from the remote page reached the command
    // body.
    int dispatched = 0;
    harness.commands["echo_json"] = [&](shell::App&, shell::Invocation& call) {
        ++dispatched;
        call.resolver.json(call.args());
    };
    harness.page("/index.html", "<!doctype html><p>ours</p>");
    // "main" loads our page; "remote" loads the loopback origin. Its failure ends the setup
    // because the test depends on it.
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main"});
        auto remote = app.create_window({.label = "remote", .url = server.origin() + "/"});
        if (!remote) return base::fail(remote.error());
        // The thread polls `reported` every 20 ms and ends the run only once the remote page has
        // posted its results.
        std::thread([&, app] {
            while (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            app.exit(0);
        }).detach();
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    std::lock_guard lock(mutex);
    auto parsed = base::json::parse(remote_result);
    ASSERT_TRUE(parsed) << remote_result;
    // Each refusal arrives as HTTP 400 with the ACL message as a JSON string body, and the whole
    // thing is re-quoted by field().
    EXPECT_EQ(field(*parsed, "echo_json"), R"("400 \"Command echo_json not allowed by ACL\"")");
    EXPECT_EQ(field(*parsed, "plugin:app|version"), R"("400 \"Command plugin:app|version not allowed by ACL\"")");
    EXPECT_EQ(dispatched, 0);
    EXPECT_TRUE(harness.access_requests.empty()) << "refused before the access check";
}

TEST(ShellChannel, NavigationAwayFromTheAppOriginIsRefused) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    // The sessionStorage flag means that, if the page ever loaded again, it would report {again:
    // true}; "stayed" would then be absent and the check below would fail.
    harness.page("/index.html", testing_shell::script_page(R"JS(
      if (sessionStorage.getItem('tried')) { await ipc.invoke('report', {again: true}); return; }
      sessionStorage.setItem('tried', '1');
      location.href = 'https://example.invalid/';
      setTimeout(() => ipc.invoke('report', {stayed: location.href}), 500);
    )JS"));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main"});
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    // The page is still at the app origin's index.html after the attempted navigation.
    EXPECT_EQ(field(report, "stayed"), R"("mivor-app://localhost/index.html")");
}

// A loopback server answering every request with one HTML page, keeping the paths asked for.
class PageServer {
public:
    // The handler captures `this` and uses mutex_ and served_. server_ is declared after both, so
    // it is built after them and destroyed before them.
    explicit PageServer(std::string html)
        : server_([this, html = std::move(html)](const testing_http::Request& request) {
              std::lock_guard lock(mutex_);
              served_.push_back(request.path);
              return testing_http::Response{200, "text/html", html};
          }) {}
    int port() const { return server_.port(); }
    // Returns a copy taken under the lock, because the handler may still be adding paths.
    std::vector<std::string> served() {
        std::lock_guard lock(mutex_);
        return served_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> served_;
    testing_http::LoopbackServer server_;
};

// The window's own document never leaves the app origin, whichever origin a frame may hold: a
// page in the asset scope and a page of the (stand-in) framed host are both refused as the top
// frame, and neither runs.
TEST(ShellChannel, TheTopFrameStaysOnTheAppOrigin) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    // If this page ever ran as a top frame, the server would log "/escaped-remote"; the count
    // check at the end relies on that.
    PageServer server("<script>fetch('/escaped-remote')</script>");
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    testing_media::TempDir temp;
    // canonical resolves links in the temp path, so the allow entry and the asset URL name the
    // same real folder.
    const auto recordings = std::filesystem::canonical(temp.path());
    ASSERT_TRUE(base::write_file_atomic(recordings / "evil.html",
                                        "<script>fetch('" + origin + "/escaped-asset')</script>"));
    // The allow entry uses the pattern "**" over the folder, with nothing denied, so the asset URL
    // itself is inside the scope; any refusal therefore comes from the navigation rules.
    const app_context::ResolvedAssetScope resolved{.allow = {{recordings, {"**"}}}, .deny = {}};

    testing_shell::ShellHarness harness;
    harness.asset_scope = lib::asset_opener(resolved);
    // The program's rules, with loopback HTTP standing in for the framed host (which needs TLS).
    harness.adjust = [](shell::ShellConfig& config) {
        // Only non-top frames get the loopback exception; top-frame requests always go through the
        // program's own policy, so both the asset page and the loopback page are refused as top
        // frame.
        const lib::NavigationRules rules{.framed_host = "www.mivor.example"};
        config.navigation = [rules](std::string_view label, std::string_view scheme, std::string_view host, bool top) {
            if (!top && scheme == "http" && host == "127.0.0.1") return true;
            return lib::navigation_policy(rules)(label, scheme, host, top);
        };
    };
    Value report;
    report_and_exit(harness, report);
    harness.page("/index.html", testing_shell::script_page(R"JS(
      if (sessionStorage.getItem('tried')) { await ipc.invoke('report', {again: true}); return; }
      sessionStorage.setItem('tried', '1');
      const pause = () => new Promise(done => setTimeout(done, 800));
      location.href = 'asset://localhost/' + encodeURIComponent(')JS" + (recordings / "evil.html").string() + R"JS(');
      await pause();
      location.href = ')JS" + origin + R"JS(/evil';
      await pause();
      await ipc.invoke('report', {stayed: location.href});
    )JS"));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main"});
        return {};
    });
    // The run gets 20 seconds instead of the default because of the two 800 ms pauses and the
    // navigation attempts.
    ASSERT_EQ(harness.run(std::chrono::seconds(20)), 0) << base::json::to_compact(report);
    EXPECT_EQ(field(report, "stayed"), R"("mivor-app://localhost/index.html")");
    const auto served = server.served();
    // A zero count for both paths shows that neither evil page's script ran.
    EXPECT_EQ(std::ranges::count(served, std::string("/escaped-remote")), 0);
    EXPECT_EQ(std::ranges::count(served, std::string("/escaped-asset")), 0);
}

TEST(ShellChannel, InnerFramesFollowTheNavigationPolicyToo) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    PageServer server("<p>framed</p>");
    testing_shell::ShellHarness harness;
    Value report;
    report_and_exit(harness, report);
    const std::string port = std::to_string(server.port());
    // The harness's policy admits 127.0.0.1 and nothing else.
    harness.page("/index.html", testing_shell::script_page(R"JS(
      for (const url of ['http://localhost:)JS" + port + R"JS(/refused', 'http://127.0.0.1:)JS" + port + R"JS(/admitted']) {
        const frame = document.createElement('iframe');
        frame.src = url;
        document.body.appendChild(frame);
      }
      await new Promise(done => setTimeout(done, 1500));
      await ipc.invoke('report', {});
    )JS"));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main"});
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    // Only "/admitted" was requested; the frame at localhost never reached the server.
    EXPECT_EQ(server.served(), (std::vector<std::string>{"/admitted"}));
}

TEST(ShellEvents, RoundTripNativeToPageToPageToNative) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    std::atomic<int> ready{0};
    Value finished;
    // The ping is emitted once, when the second page reports ready, which is after both pages have
    // registered their listeners. `ready` is atomic because calls may come from more than one
    // window.
    harness.commands["ready"] = [&](shell::App& app, shell::Invocation& call) {
        call.resolver.json(nullptr);
        if (++ready == 2) (void)app.emit("test:ping", Object{{"n", 1}});
    };
    // First page: hears the native ping and sends a pong to the second window only.
    harness.page("/first.html", testing_shell::script_page(R"JS(
      await ipc.listen('test:ping', e => ipc.emitTo('second', 'test:pong', {n: e.payload.n + 1}));
      await ipc.listen('test:pong', () => ipc.invoke('report', {wrong: 'first heard the pong'}));
      await ipc.invoke('ready');
    )JS"));
    // Second page: hears the pong and emits the answer to everyone (the native side listens).
    harness.page("/second.html", testing_shell::script_page(R"JS(
      const stop = await ipc.listen('test:unheard', () => ipc.emit('test:done', {wrong: 'unlisten'}));
      await stop();
      await ipc.listen('test:pong', e => ipc.emit('test:done', {n: e.payload.n + 1, from: 'second'}));
      await ipc.invoke('ready');
    )JS"));
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // The listener is registered before the windows exist, so the second page's 'test:done'
        // cannot be missed. Its expected payload n = 3 comes from the ping's 1, +1 in the first
        // page and +1 in the second.
        app.listen("test:done", [&finished, app](const Value& payload) {
            finished = payload;
            app.exit(0);
        });
        (void)app.create_window({.label = "first", .url = "first.html"});
        (void)app.create_window({.label = "second", .url = "second.html"});
        return {};
    });
    // If the pong went to the first window as well, its listener would call report with {wrong:
    // ...}, and the final comparison would fail on that payload.
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        finished = call.args();
        call.resolver.json(nullptr);
        app.exit(0);
    };
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(base::json::to_compact(finished), R"({"n":3,"from":"second"})");
}

TEST(ShellEvents, EmitFromWorkersNeverWaitsForABusyMainThread) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    std::atomic<int> heard{0};
    std::atomic<bool> emitted_while_busy{false};
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // The counter is atomic because the test thread reads it after the run.
        app.listen("test:tick", [&heard](const Value&) { ++heard; });
        (void)app.post_queued([&, app] {
            // The main thread is busy while a worker emits; the worker must not block.
            std::thread worker([&, app] {
                // Through the engine's emitter interface, as command bodies send their events.
                windows::ShellEventEmitter emitter(app);
                // The main thread sits in worker.join() during all 100 emits, so an emit that
                // waited for the main thread would never return and the run would hang.
                for (int i = 0; i < 100; ++i) (void)emitter.emit("test:tick", i);
                emitted_while_busy = true;
            });
            // This join is what keeps the main thread busy for the whole of the worker's loop.
            worker.join();
            (void)app.post_queued([app] { app.exit(0); });
        });
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_TRUE(emitted_while_busy);
    // All 100 ticks are delivered once the main thread is free, before the exit that was queued
    // after them.
    EXPECT_EQ(heard, 100);
}

}  // namespace

namespace {

// The shell bound to the real asset scope over a "recordings" folder: files inside are served
// from the descriptor the scope opened; "..", a link out, a FIFO and a folder are answered at once
// (the main thread never waits on a FIFO); a page found there is served as a download, never as a
// document.
TEST(ShellAssets, InsideTheScopeOnlyAndThePolicyOnDocuments) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir temp;
    const auto root = std::filesystem::canonical(temp.path());
    std::filesystem::create_directories(root / "recordings/a");
    std::filesystem::create_directories(root / "outside");
    // 300,000 bytes with byte i = i*31 % 251, a pattern the page recomputes to compare every byte.
    std::string movie(300000, '\0');
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = char(i * 31 % 251);
    ASSERT_TRUE(base::write_file_atomic(root / "recordings/a/movie one.mp4", movie));
    ASSERT_TRUE(base::write_file_atomic(root / "recordings/a/page.html", "<script>parent.postMessage(1, '*')</script>"));
    ASSERT_TRUE(base::write_file_atomic(root / "outside/secret.txt", "secret"));
    // recordings/link points at the outside folder, so "link/secret.txt" names a file outside the
    // scope through a link.
    std::filesystem::create_symlink(root / "outside", root / "recordings/link");
    // The FIFO carries a .mp4 name, so only its file type, not its extension, can tell it apart
    // from a movie.
    ASSERT_EQ(::mkfifo((root / "recordings/a/pipe.mp4").c_str(), 0600), 0);

    testing_shell::ShellHarness harness;
    // The frame-src asset: entry lets the test frame request the asset page. The same string is
    // expected back as the page's policy header.
    harness.csp = "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self' ipc: asset:; frame-src asset:";
    // The trailing slash lets the page append relative parts such as "a/movie one.mp4" and
    // "../outside/secret.txt".
    const std::string scope = (root / "recordings").string() + "/";
    const app_context::ResolvedAssetScope resolved{.allow = {{root / "recordings", {"**"}}}, .deny = {}};
    harness.asset_scope = lib::asset_opener(resolved);
    // The program's rules, which let frames load the asset protocol.
    harness.adjust = [](shell::ShellConfig& config) { config.navigation = lib::navigation_policy({}); };
    Value report;
    report_and_exit(harness, report);
    // A script page served as text/javascript, whose response is expected to carry no CSP header.
    harness.pages["/app.js"] = {"console.log(1)", "text/javascript"};
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {};
      const asset = p => 'asset://localhost/' + encodeURIComponent(p);
      const get = async url => { try { const res = await fetch(url); return [res.status, res]; } catch (e) { return ['threw', null]; } };
      let [status, res] = await get(asset(')JS" + scope + R"JS(a/movie one.mp4'));
      r.movieStatus = status;
      if (res) { const b = new Uint8Array(await res.arrayBuffer()); let ok = b.length === 300000;
                 for (let i = 0; ok && i < b.length; i++) ok = b[i] === (i * 31 % 251); r.movieSame = ok;
                 r.movieType = res.headers.get('content-type'); }
      r.dotdot = (await get(asset(')JS" + scope + R"JS(../outside/secret.txt')))[0];
      r.link = (await get(asset(')JS" + scope + R"JS(link/secret.txt')))[0];
      r.fifo = (await get(asset(')JS" + scope + R"JS(a/pipe.mp4')))[0];
      r.folder = (await get(asset(')JS" + scope + R"JS(a')))[0];
      [status, res] = await get(asset(')JS" + scope + R"JS(a/page.html'));
      r.pageType = res && res.headers.get('content-type');
      // Opened in a frame, the page neither runs nor shows.
      window.addEventListener('message', () => { r.pageRan = true; });
      const frame = document.createElement('iframe');
      frame.src = asset(')JS" + scope + R"JS(a/page.html');
      document.body.appendChild(frame);
      await new Promise(done => setTimeout(done, 800));
      const doc = await fetch('/index.html');
      r.docPolicy = doc.headers.get('content-security-policy');
      r.scriptPolicy = (await fetch('/app.js')).headers.get('content-security-policy');
      r.missing = (await fetch('/nothing.html')).status;
      await ipc.invoke('report', r);
    )JS"));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main"});
        return {};
    });
    ASSERT_EQ(harness.run(), 0) << base::json::to_compact(report);
    EXPECT_EQ(field(report, "exception"), "<absent>");
    // The movie arrives whole, unchanged and typed video/mp4.
    EXPECT_EQ(field(report, "movieStatus"), "200");
    EXPECT_EQ(field(report, "movieSame"), "true");
    EXPECT_EQ(field(report, "movieType"), R"("video/mp4")");
    // ".." and the link out are both refused with 403; the FIFO and the folder both get 404
    // without the request hanging.
    EXPECT_EQ(field(report, "dotdot"), "403");
    EXPECT_EQ(field(report, "link"), "403");
    EXPECT_EQ(field(report, "fifo"), "404");
    EXPECT_EQ(field(report, "folder"), "404");
    // The HTML page inside the scope is served as a download type, and its script never posts to
    // the parent.
    EXPECT_EQ(field(report, "pageType"), R"("application/octet-stream")");
    EXPECT_EQ(field(report, "pageRan"), "<absent>");
    EXPECT_EQ(field(report, "docPolicy"), R"("default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self' ipc: asset:; frame-src asset:")");
    // The policy header is present on the document and absent (null) on the script; a missing page
    // gets 404.
    EXPECT_EQ(field(report, "scriptPolicy"), "null");
    EXPECT_EQ(field(report, "missing"), "404");
}

}  // namespace
