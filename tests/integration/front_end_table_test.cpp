// The program's own front end (the web build's output when the build has it, the stand-in page
// otherwise) served from its embedded table in a real web view under the production policy:
// every inline script it has is admitted by its hash, so the page meets no policy violation.
#include <gtest/gtest.h>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "base/json/write.h"
#include "front_end.h"
#include "lib/shell_context.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"

namespace {

namespace shell = platform::shell;

// Runs at document start, before the page's own scripts, so it sees every violation; reports
// once the page has loaded and settled.
constexpr const char* kProbe = R"JS(
window.__violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.__violations.push(e.violatedDirective + " " + (e.blockedURI || "inline"));
});
window.addEventListener("load", () => setTimeout(() => {
  window.__mivorIpc.invoke("report", {
    title: document.title,
    root: document.getElementById("root") !== null,
    violations: window.__violations,
  });
}, 500));
)JS";

TEST(FrontEndTable, TheProgramsFrontEndLoadsUnderTheProductionPolicyWithoutViolations) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto table = std::make_shared<const assets::EmbeddedTable>(assets::embedded::front_end());
    ASSERT_TRUE(table->find("/index.html").has_value());
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(table));
    auto bound = lib::shell_config(context);
    ASSERT_TRUE(bound) << bound.error();

    testing_shell::ShellHarness harness;
    harness.adjust = [&](shell::ShellConfig& config) {
        config.assets = bound->assets;
        config.access = bound->access;
    };
    std::string report;
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        report = base::json::to_compact(call.args());
        call.resolver.json(nullptr);
        app.exit(0);
    };
    harness.setups.push_back([](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .url = "index.html", .init_scripts = {kProbe}});
        if (!made) return base::fail(made.error());
        return {};
    });
    ASSERT_EQ(harness.run(std::chrono::seconds(40)), 0) << report;
    EXPECT_EQ(report, R"({"title":"Mivor","root":true,"violations":[]})");
}

}  // namespace
