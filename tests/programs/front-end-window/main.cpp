// front-end-window: the program's main window alone, showing the embedded front end from the
// application context under the production policy, as the desktop program serves it. For looking
// at the front end on a display (and under scripts/headless-session); closes with its window.
#include <cstdio>
#include <memory>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "front_end.h"
#include "lib/shell_context.h"

int main(int argc, char** argv) {
    auto table = std::make_shared<const assets::EmbeddedTable>(assets::embedded::front_end());
    auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(table));
    auto config = lib::shell_config(context);
    if (!config) {
        std::fprintf(stderr, "front-end-window: %s\n", config.error().c_str());
        return 1;
    }
    config->unique = false;
    config->navigation = [](std::string_view, std::string_view, std::string_view, bool) { return false; };
    platform::shell::Builder builder(std::move(*config));
    const std::string route = argc > 1 ? argv[1] : "index.html";
    builder.setup([route](platform::shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .url = route, .title = "Mivor",
                                       .inner_size = platform::shell::LogicalSize{1100, 760}});
        if (!made) return base::fail(made.error());
        return {};
    });
    auto built = builder.build();
    if (!built) {
        std::fprintf(stderr, "front-end-window: %s\n", built.error().c_str());
        return 1;
    }
    return built->run_until_exit();
}
