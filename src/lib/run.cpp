#include "lib/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "app_context/app_context.h"
#include "audio_only/macos/recorder.h"
#include "base/panic.h"
#include "capture_validation/launch.h"
#include "commands/camera_overlay.h"
#include "deeplink/deeplink.h"
#include "dispatch/dispatcher.h"
#include "dispatch/table.h"
#include "dispatch/shell_host.h"
#include "lib/add_ons.h"
#include "lib/context_thread.h"
#include "app_context/http_url.h"
#include "lib/main_page.h"
#include "lib/navigation.h"
#include "lib/relaunch_handover.h"
#include "lib/update_binding.h"
#include "main_visibility/main_visibility.h"
#include "platform/diagnostics/glib_log_writer.h"
#include "main_visibility/state.h"
#include "lib/run_events.h"
#include "lib/setup_hook.h"
#include "lib/shell_context.h"
#include "platform/shell/window_icon.h"
#include "runtime/runtime.h"
#include "telemetry/build_dsn.h"
#include "telemetry/program.h"
#include "telemetry/stderr_log.h"
#include "tray/build.h"
#include "video/macos/control.h"

namespace lib {
namespace {

namespace shell = platform::shell;

bool any_recording() { return video::macos::is_recording() || audio_only::macos::is_recording(); }

base::Status show_main_focused(const shell::App& app) {
    auto shown = main_visibility::show_main(app, true);
    if (!shown) return std::unexpected(shown.error());
    return {};
}

deeplink::Services deeplink_services(const shell::App& app) {
    // A link is held for the main page until it can hear it.
    return {.emit = [app](std::string_view event, const base::json::Value& payload) -> base::Status {
                send_to_main_page(app, std::string(event), payload);
                return {};
            },
            .show_main = [app] { return show_main_focused(app); }};
}

// The one web host the program's windows may frame, from its origin in the settings.
std::string framed_host(const app_context::ContextSettings& settings) {
    auto url = app_context::parse_http_url(settings.hosts.framed);
    return url ? url->host : std::string();
}

RunEventSettings program_run_events(bool validation_mode, std::shared_ptr<const app_context::AppContext> context,
                                    std::shared_ptr<platform::http::Agent> update_agent) {
    return {
        .is_recording = any_recording,
        .quit_confirmed = tray::quit_confirmed,
        .restore_for_exit = main_visibility::restore_for_exit,
        .request_quit = [](const shell::App& app) { (void)tray::request_quit(app); },
        .save_and_exit = tray::save_and_exit,
        .show_main = show_main_focused,
        .write_startup_smoke_receipt = [](const shell::App& app) {
            tray::write_startup_smoke_receipt(app, std::getenv("MIVOR_STARTUP_SMOKE_RECEIPT"));
        },
        // The gate shows the main window when it is done.
        .spawn_update_gate = [context, update_agent](const shell::App& app) {
            spawn_program_update_gate(app, context, update_agent);
        },
        .open_links = [](const shell::App& app, const std::vector<std::string>& uris) {
            deeplink::on_opened(deeplink_services(app), uris);
        },
        .second_launch = [](const shell::App& app, const std::vector<std::string>& arguments) {
            deeplink::on_second_launch(deeplink_services(app), arguments);
        },
        .validation_mode = validation_mode,
    };
}

capture_validation::LaunchSettings validation_launch() {
    return capture_validation::launch_settings_from_environment(
        {.show = [](const shell::App& app,
                    const video::VideoScope& scope) { return commands::show_camera_overlay(app, scope); },
         .hide = commands::hide_camera_overlay});
}

}  // namespace

void run(std::vector<std::string> command_line, const ProgramBindings& bindings) {
    // Logs and crash reporting come before anything else, so every later failure is recorded. The
    // guard is never dropped: the event loop ends the process with quick_exit, after the reports
    // still held are sent (2 s at most).
    static auto telemetry_guard =
        telemetry::start_for_program(
            {.dsn = telemetry::build_dsn(), .agent = bindings.crash_report_agent, .hold_stderr = true});
    std::at_quick_exit([] {
        if (const auto& client = telemetry_guard.client()) client->flush(std::chrono::seconds(2));
    });
    // GLib's, GTK's and WebKit's warnings and criticals are logged with the other platform errors.
    platform::diagnostics::install_glib_log_writer();

    const bool validation_mode = capture_validation_mode_set();

    // The context comes first: the shell's configuration is made from it.
    auto context = build_context_on_thread(
        [&] { return app_context::build_app_context(bindings.front_end, bindings.context_settings); });
    auto config = shell_config(context);
    if (!config) base::panic("error while building the application: " + config.error());
    auto add_on_bindings =
        program_add_on_bindings(context, command_line, update_check_answer(context, bindings.update_agent));
    add_on_bindings.restart = [](const shell::App& app) { (void)restart_unless_recording(app); };
    config->arguments = std::move(command_line);
    config->navigation =
        navigation_policy({.framed_host = framed_host(bindings.context_settings), .development = false});
    // Claimed by the single-instance add-on, when it is registered.
    config->unique = false;
    // The command dispatch answers once the application exists; nothing calls it before.
    auto dispatcher = std::make_shared<std::optional<dispatch::Dispatcher>>();
    config->dispatch = [dispatcher](shell::Invocation& call) { return dispatcher->has_value() && (**dispatcher)(call); };
    config->streams_body = dispatch::streams_body;

    shell::Builder builder(std::move(*config));
    builder.manage(main_visibility::MainHiddenState{});
    // The first of the setups, which run only in the running instance: a launch that hands its
    // arguments over never gets here, and what it said never reaches this instance's log. Before
    // any add-on can start a helper that would inherit the held standard error.
    builder.add_on({.name = "stderr-log", .setup = [](shell::App&) -> base::Status {
                        (void)telemetry::keep_held_stderr();
                        return {};
                    }});
    register_add_ons(builder, validation_mode, std::move(add_on_bindings));
    // Lives as long as the process: run() below never returns.
    runtime::Runtime runtime;
    builder.setup([bindings, &runtime](shell::App& app) {
        return run_setup_hook(app, {.restart_launcher = bindings.restart_launcher,
                                    .global_shortcuts = bindings.global_shortcuts,
                                    .tray_desktop = bindings.tray_desktop,
                                    .spawn_capture_validation = [&runtime](const shell::App& on) {
                                        capture_validation::spawn_if_requested(on, runtime, validation_launch());
                                    }});
    });
    builder.on_run_event(run_event_handler(program_run_events(validation_mode, context, bindings.update_agent)));

    // A copy started by a relaunch lets its predecessor go before it claims the name.
    if (!validation_mode) (void)await_previous_instance(app_context::kIdentifier);
    auto application = builder.build();
    if (!application) base::panic("error while building the application: " + application.error());
    const auto& icon = context->default_window_icon;
    shell::set_default_window_icon({icon.rgba, icon.width, icon.height});
    dispatcher->emplace(runtime, std::make_shared<dispatch::ShellHost>(application->handle()));
    application->run();
}

}  // namespace lib
