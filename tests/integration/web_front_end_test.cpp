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
#include "support/front_end_window.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using base::json::Value;

const fs::path kDist = MIVOR_WEB_DIST;

using namespace testing_front_end;

std::map<std::string, shell::Asset> dist_pages() { return testing_front_end::dist_pages(kDist); }

// Watches the page from document start (policy violations, errors, console errors) and, once it
// has settled, reports what it shows through the "report" test command.
// `ready` is a script condition for a settled page, waited for up to 60 s after the load (the
// listings wait on a display and an audio server that may still be starting beside other tests).
std::string probe(const std::string& theme, const std::string& ingest, const std::string& ready) {
    return "localStorage.setItem('mivor-theme-cache', '" + theme + "');\n" +
           (ingest.empty() ? "" : "window.__mivorCrashIngest = '" + ingest + "';\n") + R"JS(
const seen = { violations: [], errors: [] };
document.addEventListener('securitypolicyviolation', e => seen.violations.push(e.violatedDirective + ' ' + e.blockedURI));
window.addEventListener('error', e => seen.errors.push(String(e.message)));
const consoleError = console.error.bind(console);
console.error = (...args) => { seen.errors.push(args.map(String).join(' ')); consoleError(...args); };
const settled = async () => {
  for (let waited = 0; waited < 60000 && !()JS" + ready + R"JS()(); waited += 100) await new Promise(r => setTimeout(r, 100));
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
        FrontEndWindow window(pages, csp, probe(theme, "", "(() => [...document.querySelectorAll('.rp-target select')].some(s => s.selectedOptions[0]?.textContent.includes('primary')))"));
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
        EXPECT_NE(field(r, "choices").find("primary"), std::string::npos) << field(r, "choices") << " in " << text;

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
