// The embedded asset table served to a real web view under the production policy: a page whose
// inline script the policy admits only by its hash runs it with no violation, and an inline
// script the table never hashed is refused (so the policy is really in force).
#include <gtest/gtest.h>

#include <map>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "base/json/write.h"
#include "csp_page.h"
#include "lib/shell_context.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"

namespace {

namespace shell = platform::shell;

TEST(EmbeddedAssets, APageRunsItsHashedInlineScriptUnderTheProductionPolicy) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto table = std::make_shared<const assets::EmbeddedTable>(assets::embedded::csp_page());
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(table));
    auto bound = lib::shell_config(context);
    ASSERT_TRUE(bound) << bound.error();
    ASSERT_TRUE(bound->assets);

    testing_shell::ShellHarness harness;
    harness.adjust = [&](shell::ShellConfig& config) {
        config.assets = bound->assets;
        config.content_security_policy = bound->content_security_policy;
        config.access = bound->access;
    };
    std::map<std::string, base::json::Value> reports;  // window label -> what its page saw
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        reports[call.caller.window_label] = call.args();
        call.resolver.json(nullptr);
        if (reports.size() == 2) app.exit(0);
    };
    harness.setups.push_back([](shell::App& app) -> base::Status {
        // The main window asks for a route, which falls back to the document.
        for (auto [label, url] : {std::pair{"main", "settings?tab=general#top"}, std::pair{"control", "control"}}) {
            auto made = app.create_window({.label = label, .url = url, .title = label});
            if (!made) return base::fail(made.error());
        }
        return {};
    });

    const int code = harness.run(std::chrono::seconds(30));
    std::string seen;
    for (auto& [label, report] : reports) seen += label + ": " + base::json::to_compact(report) + "\n";
    ASSERT_EQ(code, 0) << seen;
    EXPECT_EQ(base::json::to_compact(reports["main"]),
              R"({"page":"/settings","inline":true,"injected":false,"violations":[]})");
    // The control page's own inline script is hashed and runs; the one it injects is not and is refused.
    const std::string control = base::json::to_compact(reports["control"]);
    EXPECT_TRUE(control.starts_with(R"({"page":"/control","inline":true,"injected":false,"violations":["script-src)"))
        << seen;
    const auto* object = reports["control"].object();
    ASSERT_TRUE(object);
    const auto* violations = base::json::find(*object, "violations");
    ASSERT_TRUE(violations && violations->array());
    EXPECT_EQ(violations->array()->size(), 1u) << seen;
}

}  // namespace
