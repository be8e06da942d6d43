// The program's own front end on a test shell: the embedded page table, the production policy and
// access rules of the program's shell configuration, and the program's dispatch behind every
// command the test does not answer itself. Header-only.
#pragma once

#include <memory>
#include <optional>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "base/result.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "front_end.h"
#include "lib/shell_context.h"
#include "runtime/runtime.h"
#include "support/shell_fixture.h"

namespace testing_shell {

struct ProgramFrontEnd {
    runtime::Runtime rt;
    std::optional<dispatch::Dispatcher> dispatcher;

    // Fails when the program's shell configuration cannot be made (no folders to scope assets to).
    base::Status bind(ShellHarness& harness) {
        auto table = std::make_shared<const assets::EmbeddedTable>(assets::embedded::front_end());
        auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(table));
        auto bound = lib::shell_config(context);
        if (!bound) return base::fail(bound.error());
        auto config = std::make_shared<platform::shell::ShellConfig>(std::move(*bound));
        harness.adjust = [config](platform::shell::ShellConfig& shell) {
            shell.assets = config->assets;
            shell.content_security_policy = config->content_security_policy;
            shell.access = config->access;
        };
        harness.fallback = [this](platform::shell::App& app, platform::shell::Invocation& call) {
            if (!dispatcher) dispatcher.emplace(rt, std::make_shared<dispatch::ShellHost>(app));
            return (*dispatcher)(call);
        };
        return {};
    }
};

}  // namespace testing_shell
