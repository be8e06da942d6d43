// The shell built from the application context: the capability tables decide which "plugin:"
// commands each of our windows may call, in real web views on the headless display.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app_context/app_context.h"
#include "base/json/write.h"
#include "lib/shell_context.h"
#include "platform/shell/window_icon.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "support/x11_window_facts.h"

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

// Every window wears the program's icon: the window manager reads it from _NET_WM_ICON as width,
// height and ARGB pixels.
TEST(ShellWithAppContext, WindowsWearTheProgramsIcon) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(nullptr));
    const auto icon = context->default_window_icon;
    std::vector<unsigned long> expected{icon.width, icon.height};
    for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        const auto* p = &icon.rgba[i];
        expected.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }

    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><p>icon</p>");
    std::thread watcher;
    testing_x11::WindowFacts seen;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // As the program does once its application is built, before any window exists.
        shell::set_default_window_icon({icon.rgba, icon.width, icon.height});
        auto made = app.create_window({.label = "main", .url = "index.html", .title = "Mivor icon check"});
        if (!made) return base::fail(made.error());
        watcher = std::thread([&seen, app] {
            seen = testing_x11::wait_for_window("Mivor icon check", [](const auto& w) { return !w.icon.empty(); });
            app.exit(0);
        });
        return {};
    });
    ASSERT_EQ(harness.run(std::chrono::seconds(30)), 0);
    watcher.join();
    ASSERT_TRUE(seen.found);
    ASSERT_EQ(seen.icon.size(), expected.size());
    EXPECT_EQ(seen.icon, expected);
}

}  // namespace
