/*
 * Builds the process add-on, which handles exit and restart and returns false for any other name.
 * Both answer null before acting, so the reply is already resolved when the exit request or
 * restart runs.
 */
#include "platform/shell/process_add_on.h"

#include "platform/shell/add_on_kit.h"

namespace platform::shell {

AddOn process_add_on(std::function<void(const App&)> restart) {
    return {.name = std::string(kProcessAddOn),
            .command = [restart = std::move(restart)](App& app, std::string_view name, Invocation& call) {
                if (name == "exit") {
                    auto code = base::json::read_optional(kit::arg(call, "code"), base::json::read_i32);
                    // A code that fails to read answers with the read error, and the comma
                    // operator still returns true.
                    if (!code) return call.resolver.error(code.error()), true;
                    call.resolver.json(nullptr);
                    app.exit(code->value_or(0));
                    return true;
                }
                if (name == "restart") {
                    call.resolver.json(nullptr);
                    if (restart) restart(app);
                    return true;
                }
                return false;
            }};
}

}  // namespace platform::shell
