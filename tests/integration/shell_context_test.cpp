// The shell built from the application context: the capability tables decide which "plugin:"
// commands each of our windows may call, in real web views on the headless display.
#include <gtest/gtest.h>

#include <map>

#include "app_context/app_context.h"
#include "base/json/write.h"
#include "lib/shell_context.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"

namespace {

namespace shell = platform::shell;

TEST(ShellWithAppContext, TheCapabilityTableDecidesPerWindow) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(nullptr));
    auto bound = lib::shell_config(context);
    ASSERT_TRUE(bound) << bound.error();

    testing_shell::ShellHarness harness;
    // The production policy admits no inline script, so the test page is served without it.
    harness.adjust = [&](shell::ShellConfig& config) {
        config.access = bound->access;
        config.asset_scope = bound->asset_scope;
    };
    std::map<std::string, std::string> reports;  // window label -> what its page saw
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        reports[call.caller.window_label] = base::json::to_compact(call.args());
        call.resolver.json(nullptr);
        if (reports.size() == 3) app.exit(0);
    };
    harness.commands["own_command"] = [](shell::App&, shell::Invocation& call) { call.resolver.json("own"); };
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {};
      for (const [key, command] of [['version', 'plugin:app|version'], ['hide', 'plugin:window|hide'],
                                    ['size', 'plugin:window|inner_size'], ['own', 'own_command']]) {
        try { await ipc.invoke(command, {}); r[key] = 'ok'; } catch (e) { r[key] = e; }
      }
      await ipc.invoke('report', r);
    )JS"));
    harness.setups.push_back([](shell::App& app) -> base::Status {
        for (const char* label : {"main", "window-picker-7", "stranger"}) {
            auto made = app.create_window({.label = label, .url = "index.html", .title = label});
            if (!made) return base::fail(made.error());
        }
        return {};
    });

    ASSERT_EQ(harness.run(std::chrono::seconds(20)), 0) << [&] { std::string all; for (auto& [k, v] : reports) all += k + ": " + v + "\n"; return all; }();
    const std::string refused_hide = R"("Command plugin:window|hide not allowed by ACL")";
    EXPECT_EQ(reports["main"], R"({"version":"ok","hide":)" + refused_hide + R"(,"size":"ok","own":"ok"})");
    EXPECT_EQ(reports["window-picker-7"], reports["main"]);
    // A window none of the nine label globs names may call our own commands but no shell command.
    EXPECT_EQ(reports["stranger"], R"({"version":"Command plugin:app|version not allowed by ACL","hide":)" +
                                       refused_hide +
                                       R"(,"size":"Command plugin:window|inner_size not allowed by ACL","own":"ok"})");
    EXPECT_EQ(bound->content_security_policy,
              app_context::header_value(context->config.security.production_policy));
    EXPECT_EQ(bound->application_id, "com.tarnwick.mivor");
    EXPECT_EQ(bound->version, "0.0.673");
}

}  // namespace
