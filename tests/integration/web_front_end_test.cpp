// The built front end (MIVOR_WEB_DIST) in a real web view on the headless display, served from
// disk through the shell's app-content scheme under the production policy with the script
// hashes of the build, the program's own dispatch behind it: the main view boots without a
// policy violation or a console error in both themes (screenshots kept in the build folder),
// and a failure before the main module starts shows the fallback and sends one crash report.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app_context/security_policy.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "base/process.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "runtime/runtime.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "support/web_dist.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using base::json::Value;

const fs::path kDist = MIVOR_WEB_DIST;

// Every file of the build under "/" + its relative path.
std::map<std::string, shell::Asset> dist_pages() { return testing_shell::dist_pages(kDist); }

// "'sha256-…'" of the bytes, through the openssl tool.
std::string sha256_source(const std::string& bytes, const fs::path& scratch) {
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
std::string policy_for(const std::map<std::string, shell::Asset>& pages, const fs::path& scratch,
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

// Watches the page from document start (policy violations, errors, console errors) and, once it
// has settled, reports what it shows through the "report" test command.
// `ready` is a script condition for a settled page, waited for up to 20 s after the load.
std::string probe(const std::string& theme, const std::string& ingest, const std::string& ready) {
    return "localStorage.setItem('mivor-theme-cache', '" + theme + "');\n" +
           (ingest.empty() ? "" : "window.__mivorCrashIngest = '" + ingest + "';\n") + R"JS(
const seen = { violations: [], errors: [] };
document.addEventListener('securitypolicyviolation', e => seen.violations.push(e.violatedDirective + ' ' + e.blockedURI));
window.addEventListener('error', e => seen.errors.push(String(e.message)));
const consoleError = console.error.bind(console);
console.error = (...args) => { seen.errors.push(args.map(String).join(' ')); consoleError(...args); };
const settled = async () => {
  for (let waited = 0; waited < 20000 && !()JS" + ready + R"JS(); waited += 100) await new Promise(r => setTimeout(r, 100));
  await new Promise(r => setTimeout(r, 300));
};
window.addEventListener('load', () => settled().then(() => {
  const buttons = [...document.querySelectorAll('button')].map(b => b.textContent.trim());
  window.__mivorIpc.invoke('report', {
    bootOk: window.__mivor_boot_ok === true,
    theme: document.documentElement.getAttribute('data-theme'),
    title: document.title,
    violations: seen.violations,
    errors: seen.errors,
    text: document.getElementById('root').innerText,
    buttons,
    choices: [...document.querySelectorAll('select')].map(s => s.selectedOptions[0] ? s.selectedOptions[0].textContent : ''),
  });
}));)JS";
}

// The mean brightness (0…1) and the number of colours of a PNG, as ImageMagick measures them.
std::pair<double, int> brightness_and_colours(const fs::path& png) {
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

std::string field(const Value& report, std::string_view name) {
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value ? base::json::to_compact(*value) : "<absent>";
}

std::string text_field(const Value& report, std::string_view name) {
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value && value->string() ? *value->string() : "";
}

class WebFrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        ASSERT_TRUE(fs::exists(kDist / "index.html")) << "build the mivor_web target first";
    }
    testing_media::TempDir dir;
    testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
};

TEST_F(WebFrontEnd, TheMainViewBootsUnderTheProductionPolicyInBothThemes) {
    const auto pages = dist_pages();
    const std::string csp = policy_for(pages, dir.path());
    ASSERT_EQ(csp.find("'unsafe-eval'"), std::string::npos);
    const fs::path shots = fs::path(MIVOR_BUILD_DIR) / "web-screens";
    fs::create_directories(shots);
    std::map<std::string, double> means;

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        FrontEndWindow window(pages, csp, probe(theme, "", "(() => { const s = document.querySelector('.target select'); return s && s.value !== ''; })"));
        window.screenshot = shots / ("main-" + theme + ".png");
        fs::remove(window.screenshot);
        ASSERT_EQ(window.harness.run(std::chrono::seconds(90)), 0) << "report: " << base::json::to_compact(window.report);

        const Value& r = window.report;
        EXPECT_EQ(field(r, "bootOk"), "true") << base::json::to_compact(r);
        EXPECT_EQ(text_field(r, "theme"), theme);
        EXPECT_EQ(text_field(r, "title"), "Mivor");
        EXPECT_EQ(field(r, "violations"), "[]");
        EXPECT_EQ(field(r, "errors"), "[]");
        const std::string text = text_field(r, "text");
        for (const char* shown : {"New recording", "Display", "Microphone", "Computer audio", "Recordings"})
            EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
        EXPECT_NE(field(r, "buttons").find("Start recording"), std::string::npos) << field(r, "buttons");
        // The first display's listing reached the view through the dispatch.
        EXPECT_NE(field(r, "choices").find("primary"), std::string::npos) << field(r, "choices");

        const auto [mean, colours] = brightness_and_colours(window.screenshot);
        EXPECT_GT(colours, 16) << "a blank screenshot: " << window.screenshot;
        means[theme] = mean;
    }
    EXPECT_GT(means["light"], 0.7);
    EXPECT_LT(means["dark"], 0.3);
}

TEST_F(WebFrontEnd, AFailureBeforeTheMainModuleStartsShowsTheFallbackAndSendsOneReport) {
    std::mutex mutex;
    std::vector<testing_http::Request> reports;
    testing_http::LoopbackServer ingest([&](const testing_http::Request& request) {
        std::lock_guard lock(mutex);
        reports.push_back(request);
        return testing_http::Response{200, "application/json", "{}"};
    });

    auto pages = dist_pages();
    for (auto& [key, asset] : pages)
        if (key.starts_with("/assets/index-") && key.ends_with(".js")) asset.bytes = "throw new Error('boom');\n";
    FrontEndWindow window(pages, policy_for(pages, dir.path(), ingest.origin()), probe("dark", ingest.origin(), "(() => performance.now() > 1500 && !!document.querySelector('#root button'))"));
    ASSERT_EQ(window.harness.run(std::chrono::seconds(60)), 0);

    EXPECT_EQ(field(window.report, "bootOk"), "false");
    EXPECT_EQ(text_field(window.report, "text"), "Mivor failed to load.\nReload");
    EXPECT_EQ(field(window.report, "buttons"), R"(["Reload"])");
    EXPECT_EQ(field(window.report, "violations"), "[]");

    std::lock_guard lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].method, "POST");
    EXPECT_EQ(reports[0].path, "/api/report");
    auto body = base::json::parse(reports[0].body);
    ASSERT_TRUE(body) << reports[0].body;
    EXPECT_EQ(field(*body, "level"), R"("fatal")");
    EXPECT_EQ(field(*body, "message"), R"("Pre-React bootstrap crash: boom")");
    EXPECT_EQ(field(*body, "tags"), R"({"boot_stage":"pre-react"})");
    EXPECT_EQ(field(*body, "environment"), R"("production")");
    EXPECT_EQ(field(*body, "release"), R"("0.0.673")");
}

}  // namespace
