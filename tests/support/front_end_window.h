// The built front end in a real window for integration tests: its files as the app-content
// table, the production policy with the build's script hashes, a window whose page reports
// through a "report" test command (a screenshot taken once it has), the program's own dispatch
// behind every other name. Header-only.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_context/security_policy.h"
#include "base/json/value.h"
#include "base/json/write.h"
#include "base/process.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "runtime/runtime.h"
#include "support/front_end_pages.h"
#include "support/shell_fixture.h"

namespace testing_front_end {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using base::json::Value;

using testing_shell::dist_pages;
using testing_shell::read_all;

// "'sha256-…'" of the bytes, through the openssl tool.
inline std::string sha256_source(const std::string& bytes, const fs::path& scratch) {
    const fs::path input = scratch / "hash-input";
    std::ofstream(input, std::ios::binary) << bytes;
    auto digest = base::run({.program = "openssl", .args = {"dgst", "-sha256", "-binary", "-out",
                                                            (scratch / "digest").string(), input.string()}});
    auto base64 = base::run({.program = "openssl", .args = {"base64", "-A", "-in", (scratch / "digest").string()}});
    if (!digest || !digest->success() || !base64 || !base64->success()) return "";
    return "'sha256-" + base64->stdout_bytes + "'";
}

// The production policy with "script-src" extended by the hash of every script and of every
// inline script of index.html, as the served document carries it.
inline std::string policy_for(const std::map<std::string, shell::Asset>& pages, const fs::path& scratch,
                       const std::string& extra_connect = "") {
    std::vector<std::string> hashes;
    for (const auto& [key, asset] : pages)
        if (key.ends_with(".js")) hashes.push_back(sha256_source(asset.bytes, scratch));
    const std::string& html = pages.at("/index.html").bytes;
    for (size_t at = html.find("<script>"); at != std::string::npos; at = html.find("<script>", at + 1)) {
        const size_t start = at + std::string_view("<script>").size();
        hashes.push_back(sha256_source(html.substr(start, html.find("</script>", start) - start), scratch));
    }
    auto policy = app_context::with_sources(app_context::production_policy({}), "script-src", hashes);
    if (!extra_connect.empty()) policy = app_context::with_sources(policy, "connect-src", std::vector{extra_connect});
    return app_context::header_value(policy);
}

// The mean brightness (0…1) and the number of colours of a PNG, as ImageMagick measures them.
inline std::pair<double, int> brightness_and_colours(const fs::path& png) {
    auto out = base::run({.program = "convert", .args = {png.string(), "-format", "%[fx:mean] %k", "info:"}});
    if (!out || !out->success()) return {-1, 0};
    std::istringstream in(out->stdout_bytes);
    double mean = -1;
    int colours = 0;
    in >> mean >> colours;
    return {mean, colours};
}

struct FrontEndWindow {
    testing_shell::ShellHarness harness;
    runtime::Runtime rt;
    std::optional<dispatch::Dispatcher> dispatcher;
    Value report;
    fs::path screenshot;
    std::thread shooter;

    ~FrontEndWindow() {
        if (shooter.joinable()) shooter.join();
    }

    FrontEndWindow(std::map<std::string, shell::Asset> pages, std::string csp, std::string init_script) {
        harness.pages = std::move(pages);
        harness.csp = std::move(csp);
        harness.commands["report"] = [this](shell::App& app, shell::Invocation& call) {
            report = call.args();
            call.resolver.json(nullptr);
            // The shot is taken off the main thread, which stays free to paint the window.
            shooter = std::thread([this, handle = app] {
                if (!screenshot.empty()) {
                    // A loaded machine may take a while to put the page's first frame on screen.
                    for (int attempt = 0; attempt < 15; ++attempt) {
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        (void)base::run({.program = "import",
                                         .args = {"-window", "root", "-crop", "900x600+0+0", "+repage",
                                                  screenshot.string()},
                                         .timeout = std::chrono::seconds(30)});
                        if (brightness_and_colours(screenshot).second > 16) break;
                    }
                }
                handle.exit(0);
            });
        };
        harness.setups.push_back([script = std::move(init_script)](shell::App& app) -> base::Status {
            auto made = app.create_window({.label = "main",
                                           .url = "index.html",
                                           .inner_size = shell::LogicalSize{900, 600},
                                           .position = shell::LogicalPosition{0, 0},
                                           .decorations = false,
                                           .init_scripts = {script}});
            if (!made) return base::fail(made.error());
            return {};
        });
        harness.fallback = [this](shell::App& app, shell::Invocation& call) {
            if (!dispatcher) dispatcher.emplace(rt, std::make_shared<dispatch::ShellHost>(app));
            return (*dispatcher)(call);
        };
    }
};

inline std::string field(const Value& report, std::string_view name) {
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value ? base::json::to_compact(*value) : "<absent>";
}

inline std::string text_field(const Value& report, std::string_view name) {
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value && value->string() ? *value->string() : "";
}

}  // namespace testing_front_end
