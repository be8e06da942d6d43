// Camera and microphone in real web views on the headless display, with WebKit's mock capture
// devices: a page of our own gets a live stream with both tracks and lists the devices; a page
// of another origin in a window set up the same way is refused by the permission handler.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "platform/shell/media_capture.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/shell_fixture.h"

namespace {

namespace shell = platform::shell;
using base::json::Value;

// Asks for the camera and the microphone and reports through `send(result)`.
const std::string kAsk = R"JS(
const result = { secure: window.isSecureContext, hasMediaDevices: !!navigator.mediaDevices };
try {
  const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
  result.tracks = stream.getTracks().map(t => t.kind + ':' + t.readyState).sort();
  result.devices = (await navigator.mediaDevices.enumerateDevices()).map(d => d.kind).sort();
  stream.getTracks().forEach(t => t.stop());
} catch (e) {
  result.error = e.name;
}
await send(result);
)JS";

std::string compact(const Value& report, std::string_view name) {
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value ? base::json::to_compact(*value) : "<absent>";
}

TEST(MediaCapture, OurPagesGetTheMockDevicesAndAnotherOriginIsRefused) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");

    std::mutex mutex;
    std::string foreign_report;
    testing_http::LoopbackServer foreign([&](const testing_http::Request& request) {
        if (request.method == "POST" && request.path == "/result") {
            std::lock_guard lock(mutex);
            foreign_report = request.body;
            return testing_http::Response{200, "text/plain", "ok"};
        }
        // The page posts its result back to its own origin (it has no channel to us).
        return testing_http::Response{
            200, "text/html",
            "<!doctype html><html><body><script>(async () => {\n"
            "const send = r => fetch('/result', {method: 'POST', body: JSON.stringify(r)});\n" +
                kAsk + "\n})();</script></body></html>"};
    });

    testing_shell::ShellHarness harness;
    Value own_report;
    int reports = 0;
    auto finish_when_both = [&](const shell::App& app) {
        std::lock_guard lock(mutex);
        if (++reports == 2) app.exit(0);
    };
    harness.page("/index.html", testing_shell::script_page("const send = r => ipc.invoke('report', r);\n" + kAsk));
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        own_report = call.args();
        call.resolver.json(nullptr);
        finish_when_both(app);
    };
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        for (const auto& [label, url] : {std::pair{"own", std::string("index.html")}, {"foreign", foreign.origin() + "/"}}) {
            auto made = app.create_window({.label = label, .url = url, .inner_size = shell::LogicalSize{320, 240}});
            if (!made) return base::fail(made.error());
            // Switched on in the same main-thread step, before the page can run, as the program does.
            if (auto enabled = shell::enable_media_capture(app, *made, {.mock_devices = true}); !enabled) return enabled;
        }
        return {};
    });
    // The foreign page cannot reach the channel: a thread watches the server for its result.
    std::thread watcher;
    harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
        if (!std::holds_alternative<shell::Ready>(event)) return;
        watcher = std::thread([&, handle = app] {
            for (int i = 0; i < 600; ++i) {
                {
                    std::lock_guard lock(mutex);
                    if (!foreign_report.empty()) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            finish_when_both(handle);
        });
    });
    const int code = harness.run(std::chrono::seconds(90));
    if (watcher.joinable()) watcher.join();
    ASSERT_EQ(code, 0);

    EXPECT_EQ(compact(own_report, "secure"), "true") << base::json::to_compact(own_report);
    EXPECT_EQ(compact(own_report, "error"), "<absent>") << base::json::to_compact(own_report);
    EXPECT_EQ(compact(own_report, "tracks"), R"(["audio:live","video:live"])");
    const std::string devices = compact(own_report, "devices");
    EXPECT_NE(devices.find("audioinput"), std::string::npos) << devices;
    EXPECT_NE(devices.find("videoinput"), std::string::npos) << devices;

    std::lock_guard lock(mutex);
    auto foreign_result = base::json::parse(foreign_report);
    ASSERT_TRUE(foreign_result) << "no answer from the foreign page: " << foreign_report;
    // A loopback origin counts as secure, so the refusal comes from the permission handler.
    EXPECT_EQ(compact(*foreign_result, "secure"), "true") << foreign_report;
    EXPECT_EQ(compact(*foreign_result, "error"), R"("NotAllowedError")") << foreign_report;
    EXPECT_EQ(compact(*foreign_result, "tracks"), "<absent>");
}

}  // namespace
