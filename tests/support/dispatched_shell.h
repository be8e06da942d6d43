// A shell whose unknown command names go to the program's dispatch, with one main window and a
// "report" command that ends the run with its arguments: pages in a real web view calling the
// program's commands. Header-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/write.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "runtime/runtime.h"
#include "support/shell_fixture.h"

namespace testing_shell {

// The compact JSON of a report's member, or "<absent>".
inline std::string field(const base::json::Value& report, std::string_view name) {
    const base::json::Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value ? base::json::to_compact(*value) : "<absent>";
}

struct DispatchedShell {
    ShellHarness harness;
    runtime::Runtime rt;
    std::optional<dispatch::Dispatcher> dispatcher;
    base::json::Value report;
    // The page of the main window.
    std::string main_url = "index.html";

    DispatchedShell() {
        harness.commands["report"] = [this](platform::shell::App& app, platform::shell::Invocation& call) {
            report = call.args();
            call.resolver.json(nullptr);
            app.exit(0);
        };
        harness.setups.push_back([this](platform::shell::App& app) -> base::Status {
            auto made = app.create_window(
                {.label = "main", .url = main_url, .inner_size = platform::shell::LogicalSize{400, 300}});
            if (!made) return base::fail(made.error());
            return {};
        });
        harness.fallback = [this](platform::shell::App& app, platform::shell::Invocation& call) {
            if (!dispatcher) dispatcher.emplace(rt, std::make_shared<dispatch::ShellHost>(app));
            return (*dispatcher)(call);
        };
    }
};

}  // namespace testing_shell
