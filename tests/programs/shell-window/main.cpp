// A shell window with a page of ours, for looking at: `shell-window SECONDS` shows a titled page at
// 40,40 (640x400) and a transparent, undecorated one beside it, prints "ready" once both pages have
// called the command channel, and exits after SECONDS.
// `shell-window --second-launch APP_ID [URI...]` launches as the given unique application: when an
// instance already runs, the launch (and its URIs) goes to it and this process ends at once.
// `shell-window --restart-once` restarts itself once through the shell and prints "started N" on
// each start (N counts the starts). `--restart-once-replaced` first replaces its own file with a
// copy, as an update does, and each start also says whether it runs from a deleted file.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/shell_fixture.h"

namespace shell = platform::shell;

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--second-launch") {
        testing_shell::ShellHarness harness;
        harness.application_id = argv[2];
        harness.unique = true;
        harness.arguments.push_back(argv[0]);
        for (int i = 3; i < argc; ++i) harness.arguments.push_back(argv[i]);
        // Only reached when no instance runs: then this one is first and leaves at once.
        harness.run_handlers.push_back([](shell::App& app, shell::RunEvent&) { app.exit(2); });
        return harness.run(std::chrono::seconds(20));
    }
    if (argc > 1 && (std::string(argv[1]) == "--restart-once" || std::string(argv[1]) == "--restart-once-replaced")) {
        const bool replaced = std::string(argv[1]) == "--restart-once-replaced";
        const char* previous = std::getenv("MIVOR_SHELL_WINDOW_STARTS");
        const int starts = (previous ? std::atoi(previous) : 0) + 1;
        ::setenv("MIVOR_SHELL_WINDOW_STARTS", std::to_string(starts).c_str(), 1);
        std::error_code error;
        const auto image = std::filesystem::read_symlink("/proc/self/exe", error);
        if (replaced)
            std::printf("started %d from %s\n", starts, image.string().ends_with(" (deleted)") ? "a deleted file" : "its file");
        else
            std::printf("started %d\n", starts);
        std::fflush(stdout);
        testing_shell::ShellHarness harness;
        harness.run_handlers.push_back([starts, replaced, image](shell::App& app, shell::RunEvent& event) {
            if (!std::holds_alternative<shell::Ready>(event)) return;
            if (starts == 1 && replaced) {
                // A new file in the old one's place: the running image is now a deleted file.
                std::error_code ignored;
                const auto copy = image.string() + ".new";
                std::filesystem::copy_file(image, copy, std::filesystem::copy_options::overwrite_existing, ignored);
                std::filesystem::rename(copy, image, ignored);
            }
            starts == 1 ? app.restart() : app.exit(0);
        });
        shell::Builder builder(harness.config());
        for (auto& handler : harness.run_handlers) builder.on_run_event(handler);
        auto built = builder.build();
        if (!built) return 1;
        built->run();
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    testing_shell::ShellHarness harness;
    std::atomic<int> ready{0};
    harness.page("/index.html", testing_shell::script_page(R"JS(
      document.body.style.cssText = 'margin:0;background:#1d4e89;color:white;font:28px sans-serif';
      const version = await ipc.invoke('plugin:app|version');
      const size = await ipc.invoke('plugin:window|inner_size');
      document.body.innerHTML = '<div style="padding:24px"><h1>mivor shell</h1><p id=v>version ' + version +
        '</p><p>inner size ' + size.width + 'x' + size.height + '</p></div>';
      await ipc.invoke('ready');
    )JS"));
    harness.page("/overlay.html", testing_shell::script_page(R"JS(
      document.documentElement.style.background = 'transparent';
      document.body.style.cssText = 'margin:0;background:transparent';
      document.body.innerHTML = '<div style="margin:40px;width:200px;height:200px;border-radius:100px;background:#e4572e"></div>';
      await ipc.invoke('ready');
    )JS"));
    harness.commands["ready"] = [&](shell::App&, shell::Invocation& call) {
        call.resolver.json(nullptr);
        if (++ready == 2) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    };
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        (void)app.create_window({.label = "main", .title = "mivor shell", .inner_size = shell::LogicalSize{640, 400},
                                 .position = shell::LogicalPosition{40, 40}});
        (void)app.create_window({.label = "overlay", .url = "overlay.html", .inner_size = shell::LogicalSize{280, 280},
                                 .position = shell::LogicalPosition{720, 40}, .transparent = true,
                                 .decorations = false, .always_on_top = true});
        std::thread([app, seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            app.exit(0);
        }).detach();
        return {};
    });
    return harness.run(std::chrono::seconds(seconds + 30));
}
