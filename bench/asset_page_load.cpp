// Page load to first paint of a front-end folder: served from the embedded asset table through
// the shell's app-content scheme, against the same folder served by a loopback HTTP server to the
// same shell. Windows of the two kinds alternate in one program; each page measures from its own
// navigation start to the frame after its content was first laid out (two animation frames after
// DOMContentLoaded, so module scripts have run and painted), and reports it. Prints the medians and
// the ratio embedded / HTTP (goal: <= 1.0).
//
//   bench_asset_page_load FOLDER [PAIRS]    (inside scripts/headless-session)
#include <algorithm>
#include <functional>
#include <optional>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app_context/security_policy.h"
#include "assets/bundle.h"
#include "assets/embedded_table.h"
#include "assets/serving.h"
#include "base/files.h"
#include "support/loopback_http.h"
#include "support/shell_fixture.h"

namespace shell = platform::shell;

namespace {

// Runs at document start in every page: reports the first paint through the channel its origin
// may use (our own pages the command channel, the HTTP pages their own server).
constexpr const char* kPaintProbe = R"JS(
document.addEventListener("DOMContentLoaded", () => {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const ms = performance.now();
    if (location.protocol === "http:") fetch("/__painted", {method: "POST", body: String(ms)});
    else window.__mivorIpc.invoke("painted", {ms});
  }));
});
)JS";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_asset_page_load FOLDER [PAIRS]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    auto bundle = assets::make_bundle(folder);
    if (!bundle) {
        std::fprintf(stderr, "bundle: %s\n", bundle.error().c_str());
        return 1;
    }
    assets::BundleView view;
    assets::view_bundle(*bundle, view);
    auto table = std::make_shared<const assets::EmbeddedTable>(view.table);

    // The HTTP peer serves the same files from memory, with the same content types.
    std::map<std::string, testing_http::Response> files;
    for (auto& file : bundle->files) {
        std::string bytes = base::read_file(file.path).value_or("");
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        files[file.key] = {200, assets::content_type_of(file.key, data), std::move(bytes)};
    }

    testing_shell::ShellHarness harness;
    std::vector<double> embedded, http;
    int opened = 0;
    std::optional<shell::WindowId> current;
    std::string http_origin;

    // Opens the next page (table and HTTP in turn) before closing the last one, so the program never
    // runs out of windows; ends after the last pair.
    std::function<void(shell::App&)> open_next = [&](shell::App& app) {
        if (opened == 2 * pairs) return app.exit(0);
        const bool from_table = opened % 2 == 0;
        auto made = app.create_window({.label = "page-" + std::to_string(opened),
                                       .url = from_table ? std::string("index.html") : http_origin + "/index.html",
                                       .inner_size = shell::LogicalSize{1000, 700},
                                       .init_scripts = {kPaintProbe}});
        ++opened;
        if (current) (void)app.request(*current, shell::Close{});
        if (!made) {
            std::fprintf(stderr, "window: %s\n", made.error().c_str());
            return app.exit(1);
        }
        current = *made;
    };
    auto record = [&](shell::App& app, double ms) {
        (opened % 2 == 1 ? embedded : http).push_back(ms);
        open_next(app);
    };

    testing_http::LoopbackServer server([&](const testing_http::Request& request) -> testing_http::Response {
        if (request.method == "POST" && request.path == "/__painted") {
            const double ms = std::atof(request.body.c_str());
            (void)harness.app->post([&, ms] { record(*harness.app, ms); });
            return {200, "text/plain", ""};
        }
        auto it = files.find(request.path.substr(0, request.path.find_first_of("?#")));
        if (it == files.end()) it = files.find("/index.html");
        return it == files.end() ? testing_http::Response{404, "text/plain", ""} : it->second;
    });
    http_origin = server.origin();

    harness.adjust = [&](shell::ShellConfig& config) {
        config.assets = assets::shell_lookup(table, app_context::production_policy({}));
    };
    harness.commands["painted"] = [&](shell::App& app, shell::Invocation& call) {
        double ms = -1;
        if (auto* object = call.args().object())
            if (auto* value = base::json::find(*object, "ms"))
            {
                if (auto* number = std::get_if<double>(&value->data)) ms = *number;
                if (auto* whole = std::get_if<base::json::Integer>(&value->data)) ms = double(whole->magnitude);
            }
        call.resolver.json(nullptr);
        record(app, ms);
    };
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        open_next(app);
        return {};
    });
    if (const int code = harness.run(std::chrono::seconds(30 + 10 * pairs)); code != 0) {
        std::fprintf(stderr, "bench ended with %d after %d pages\n", code, opened);
        return 1;
    }
    const double table_ms = median(embedded), http_ms = median(http);
    std::printf("page load to first paint, median of %d (ms): embedded table %.1f   loopback HTTP %.1f   ratio %.2f\n",
                pairs, table_ms, http_ms, http_ms > 0 ? table_ms / http_ms : 0.0);
    return 0;
}
