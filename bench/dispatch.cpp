// What the command dispatch and the channel add to a call, in one page of a real shell window
// (run inside scripts/headless-session, whose screen should be at least 1920x1080):
//   trivial  `is_audio_only_paused` through the channel  vs  the body called directly
//   capture  `capture_region` of 1920x1080 (raw WebP answer) through the channel  vs  the body
//            called directly in this process (before the shell starts and while it runs: the
//            mean of both)
// Prints the mean milliseconds per call of each and the channel's added time as a share of the
// direct capture (goal < 10%).
//
//   bench_dispatch [ROUNDS_TRIVIAL] [ROUNDS_CAPTURE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "base/json/write.h"
#include "commands/screenshots.h"
#include "dispatch/dispatcher.h"
#include "dispatch/kept_bodies.h"
#include "dispatch/shell_host.h"
#include "runtime/runtime.h"
#include "support/shell_fixture.h"

namespace shell = platform::shell;

namespace {

template <class F>
double mean_ms(int rounds, F once) {
    for (int i = 0; i < 3; ++i) once();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) once();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int trivial_rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int capture_rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string region = "{x: 0, y: 0, w: 1920, h: 1080}";

    volatile bool sink = false;
    const double direct_trivial = mean_ms(100000, [&] { sink = dispatch::is_audio_only_paused(); });
    size_t capture_bytes = 0;
    double direct_capture = mean_ms(capture_rounds, [&] {
        auto shot = commands::capture_region(0, 0, 1920, 1080);
        capture_bytes = shot ? shot->size() : 0;
    });
    if (capture_bytes == 0) {
        std::fprintf(stderr, "direct capture failed\n");
        return 1;
    }

    runtime::Runtime rt;
    std::optional<dispatch::Dispatcher> dispatcher;
    testing_shell::ShellHarness harness;
    base::json::Value report;
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        report = call.args();
        call.resolver.json(nullptr);
        app.exit(0);
    };
    // The direct capture timed again while the shell runs, in the same conditions as the channel's.
    harness.commands["time_direct_capture"] = [&](shell::App&, shell::Invocation& call) {
        std::thread([&, resolver = call.resolver] {
            resolver.json(mean_ms(capture_rounds, [] { (void)commands::capture_region(0, 0, 1920, 1080); }));
        }).detach();
    };
    harness.fallback = [&](shell::App& app, shell::Invocation& call) {
        if (!dispatcher) dispatcher.emplace(rt, std::make_shared<dispatch::ShellHost>(app));
        return (*dispatcher)(call);
    };
    harness.page("/index.html", testing_shell::script_page(R"JS(
      async function time(rounds, once) {
        for (let i = 0; i < 3; i++) await once();
        const t = performance.now();
        for (let i = 0; i < rounds; i++) await once();
        return (performance.now() - t) / rounds;
      }
      const r = {};
      r.trivial = await time()JS" + std::to_string(trivial_rounds) + R"JS(, async () => {
        await ipc.invoke('is_audio_only_paused'); });
      r.capture = await time()JS" + std::to_string(capture_rounds) + R"JS(, async () => {
        const shot = await ipc.invoke('capture_region', )JS" + region + R"JS();
        if (!(shot instanceof ArrayBuffer)) throw 'not raw'; r.bytes = shot.byteLength; });
      r.directCapture = await ipc.invoke('time_direct_capture');
      await ipc.invoke('report', r);
    )JS"));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .inner_size = shell::LogicalSize{400, 300}});
        if (!made) return base::fail(made.error());
        return {};
    });
    if (harness.run(std::chrono::seconds(300)) != 0 || base::json::find(*report.object(), "exception")) {
        std::fprintf(stderr, "bench run failed: %s\n", base::json::to_compact(report).c_str());
        return 1;
    }
    auto number = [&](std::string_view name) {
        const auto* value = base::json::find(*report.object(), name);
        return value ? std::strtod(base::json::to_compact(*value).c_str(), nullptr) : -1.0;
    };
    const double channel_trivial = number("trivial");
    const double channel_capture = number("capture");
    // The mean of the capture timed before the shell started and while it ran.
    const double direct_before = direct_capture;
    direct_capture = (direct_capture + number("directCapture")) / 2;
    std::printf("dispatch through the channel, mean ms per call (channel vs the body called directly)\n");
    std::printf("  trivial sync          channel %8.3f   direct %8.5f   added %8.3f\n", channel_trivial, direct_trivial,
                channel_trivial - direct_trivial);
    std::printf("  capture_region 1080p  channel %8.3f   direct %8.3f   added %8.3f  (%.0f KB WebP)\n", channel_capture,
                direct_capture, channel_capture - direct_capture, capture_bytes / 1024.0);
    std::printf("  direct capture before the shell %8.3f, while it runs %8.3f\n", direct_before, number("directCapture"));
    std::printf("  added / direct capture: %.1f%% (goal < 10%%)\n",
                100.0 * (channel_capture - direct_capture) / direct_capture);
    return 0;
}
