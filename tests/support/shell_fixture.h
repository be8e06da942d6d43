// A real shell for tests and benches: an app-content table of test pages, a dispatch of named test
// commands, an access check letting our own content through (except "plugin:window|hide"), a navigation policy that admits the
// loopback host, and a watchdog that ends a run gone quiet. Header-only so benches use it too.
#pragma once

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/shell/shell.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace testing_shell {

namespace shell = platform::shell;

struct ShellHarness {
    std::map<std::string, shell::Asset> pages;
    std::map<std::string, std::function<void(shell::App&, shell::Invocation&)>> commands;
    // Asked for names `commands` does not hold (the program's own dispatch); none answers not found.
    std::function<bool(shell::App&, shell::Invocation&)> fallback;
    // Serves nothing unless a test binds a scope (app_context::open_in_scope over its folders).
    shell::AssetOpen asset_scope = [](const std::string&) -> std::expected<shell::OpenedAsset, shell::AssetRefusal> {
        return std::unexpected(shell::AssetRefusal::Outside);
    };
    std::vector<std::function<base::Status(shell::App&)>> setups;
    std::vector<shell::RunEventHandler> run_handlers;
    // Registered on the builder in this order.
    std::vector<shell::AddOn> add_ons;
    std::vector<shell::AccessRequest> access_requests;
    std::string csp;
    // Tests of second launches claim a D-Bus name of their own.
    std::string application_id = "com.tarnwick.mivor.test";
    bool unique = false;
    std::vector<std::string> arguments;
    // Last word on the configuration: tests that bind the program's own pieces replace parts of it.
    std::function<void(shell::ShellConfig&)> adjust;
    std::shared_ptr<shell::App> app;

    void page(const std::string& key, std::string html) { pages[key] = {std::move(html), "text/html"}; }

    shell::ShellConfig config() {
        shell::ShellConfig config;
        config.application_id = application_id;
        config.unique = unique;
        config.arguments = arguments;
        config.version = "0.0.673";
        config.content_security_policy = csp;
        config.assets = [this](std::string_view key) -> std::optional<shell::Asset> {
            auto it = pages.find(std::string(key));
            if (it == pages.end()) return std::nullopt;
            return it->second;
        };
        config.asset_scope = [this](const std::string& path) { return asset_scope(path); };
        config.access = [this](const shell::AccessRequest& request) {
            access_requests.push_back(request);
            return request.caller.local && request.command_key != "plugin:window|hide";
        };
        config.dispatch = [this](shell::Invocation& invocation) {
            auto it = commands.find(invocation.command);
            if (it == commands.end()) return fallback && fallback(*app, invocation);
            it->second(*app, invocation);
            return true;
        };
        config.navigation = [](std::string_view, std::string_view scheme, std::string_view host, bool) {
            return scheme == "http" && host == "127.0.0.1";
        };
        if (adjust) adjust(config);
        return config;
    }

    // Builds and runs until the application exits or `limit` passes (then exit code 99).
    int run(std::chrono::seconds limit = std::chrono::seconds(60)) {
        shell::Builder builder(config());
        for (auto& add_on : add_ons) builder.add_on(add_on);
        for (auto& setup : setups) builder.setup(setup);
        for (auto& handler : run_handlers) builder.on_run_event(handler);
        auto built = [&] {
            std::lock_guard connect(testing_x11::connecting());
            return builder.build();
        }();
        if (!built) {
            std::fprintf(stderr, "build shell: %s\n", built.error().c_str());
            return -1;
        }
        app = std::make_shared<shell::App>(built->handle());
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::thread watchdog([&, handle = *app] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, limit, [&] { return finished; })) handle.exit(99);
        });
        const int code = built->run_until_exit();
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        watchdog.join();
        return code;
    }
};

// Runs `scenario` on a thread of its own (every window call crosses to the main thread) and ends
// the run with 0 when it returns. For a setup step.
inline void start_scenario(const shell::App& app, std::function<void(const shell::App&)> scenario) {
    std::thread([app, scenario = std::move(scenario)] {
        scenario(app);
        app.exit(0);
    }).detach();
}

// Emits are delivered on the main thread after the step that sent them: two round trips through
// the main thread's queue let them arrive.
inline void settle(const shell::App& app) {
    (void)windows::run_on_main_thread_sync(app, [] {});
    (void)windows::run_on_main_thread_sync(app, [] {});
}

// A page of ours whose script runs `body` (inside an async function; `ipc` is window.__mivorIpc).
inline std::string script_page(const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>(async () => {\n"
           "const ipc = window.__mivorIpc;\n" +
           body + "\n})().catch(e => window.__mivorIpc.invoke('report', {exception: String(e)}));</script></body></html>";
}

}  // namespace testing_shell
