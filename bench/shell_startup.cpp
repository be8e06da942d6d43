// Start-up of a shell program: from entering main to the first window's page reporting through the
// command channel that its script ran. bench/shell_startup.sh compares it with bench_bare_webkit_startup,
// a program written straight on WebKitGTK that serves and loads the same page.
#include <chrono>
#include <cstdio>

#include "bench/startup_page.h"
#include "support/shell_fixture.h"

namespace shell = platform::shell;

int main() {
    const auto start = std::chrono::steady_clock::now();
    double ready_ms = -1;
    testing_shell::ShellHarness harness;
    harness.page("/index.html", bench_startup::page("window.__mivorIpc.invoke('ready')"));
    harness.commands["ready"] = [&](shell::App& app, shell::Invocation& call) {
        ready_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        call.resolver.json(nullptr);
        app.exit(0);
    };
    harness.setups.push_back([](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .inner_size = shell::LogicalSize{800, 600}});
        if (!made) return base::fail(made.error());
        return {};
    });
    if (harness.run(std::chrono::seconds(60)) != 0 || ready_ms < 0) return 1;
    std::printf("%.1f\n", ready_ms);
    return 0;
}
