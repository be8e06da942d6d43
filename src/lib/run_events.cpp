/*
 * Turns shell run events into calls of the settings' callbacks. An exit request goes through
 * guard_exit, which decides whether to block it, start the quit flow, or save and exit. Ready
 * writes the smoke receipt or starts the update gate. Reopen shows the main window. Opened links
 * and second launches are passed on. Any callback may be empty, and an empty one is skipped.
 */
#include "lib/run_events.h"

#include <cstdio>
#include <cstdlib>

#include "base/log_text.h"
#include "telemetry/telemetry.h"

namespace lib {
namespace {

namespace shell = platform::shell;

// An empty step is skipped.
void call(const std::function<void(const shell::App&)>& step, const shell::App& app) {
    if (step) step(app);
}

void on_exit_requested(const RunEventSettings& settings, const shell::App& app, shell::ExitRequested& request) {
    // A quit counts as confirmed only with an exit code and quit_confirmed returning true. A
    // confirmed quit skips the recording check, so a recording never blocks it.
    const bool confirmed = request.code && settings.quit_confirmed && settings.quit_confirmed(app);
    const bool recording = !confirmed && settings.is_recording && settings.is_recording();
    // With no code and from a signal, the exit is prevented and save-and-exit runs. With no code
    // otherwise, it is prevented and the quit flow starts. Code 0 while recording and unconfirmed
    // is prevented and reported as "Some(0)".
    const ExitGuard guard = guard_exit(request.code, recording, request.from_signal);
    // The report is sent before any quit flow starts.
    if (guard.blocked_report)
        telemetry::report_message(kBlockedExitCode, telemetry::Level::Error, *guard.blocked_report);
    if (guard.start_quit_flow) call(settings.request_quit, app);
    if (guard.save_and_exit) call(settings.save_and_exit, app);
    if (guard.prevent) {
        request.prevent();
        return;
    }
    // Only now is the exit certain: a refused exit must not pull a parked window back on screen.
    call(settings.restore_for_exit, app);
    // What the crash-report client still holds gets its last chance to be sent.
    telemetry::flush(std::chrono::seconds(2));
}

void on_ready(const RunEventSettings& settings, const shell::App& app) {
    // When the receipt variable is set, writing the receipt replaces the update gate.
    if (std::getenv("MIVOR_STARTUP_SMOKE_RECEIPT") != nullptr) return call(settings.write_startup_smoke_receipt, app);
    // In validation mode, no update gate is started.
    if (!settings.validation_mode) call(settings.spawn_update_gate, app);
}

void on_reopen(const RunEventSettings& settings, const shell::App& app) {
    // Without show_main, a reopen does nothing.
    if (!settings.show_main) return;
    if (auto shown = settings.show_main(app); !shown)
        base::log_line("[window] reopen main failed: ", shown.error());
}

}  // namespace

std::string blocked_exit_message(std::optional<int> code) {
    // A present code prints as "Some(3)" and an absent one as "None".
    const std::string shown = code ? "Some(" + std::to_string(*code) + ")" : "None";
    return "blocked programmatic exit (code=" + shown + ") during an active recording";
}

ExitGuard guard_exit(std::optional<int> code, bool recording, bool from_signal) {
    if (!code && from_signal) return {.prevent = true, .save_and_exit = true};
    if (!code) return {.prevent = true, .start_quit_flow = true};
    // Recording matters only when a code is given, since a missing code has already returned
    // above.
    if (recording) return {.prevent = true, .blocked_report = blocked_exit_message(code)};
    // An empty ExitGuard lets the exit proceed.
    return {};
}

shell::RunEventHandler run_event_handler(RunEventSettings settings) {
    return [settings = std::move(settings)](shell::App& app, shell::RunEvent& event) {
        // Events of any other kind are ignored. Opened and SecondLaunch are ignored as well when
        // their callbacks are empty.
        if (auto* exit = std::get_if<shell::ExitRequested>(&event)) on_exit_requested(settings, app, *exit);
        else if (std::holds_alternative<shell::Ready>(event)) on_ready(settings, app);
        else if (std::holds_alternative<shell::Reopen>(event)) on_reopen(settings, app);
        else if (auto* opened = std::get_if<shell::Opened>(&event); opened && settings.open_links)
            settings.open_links(app, opened->uris);
        else if (auto* launch = std::get_if<shell::SecondLaunch>(&event); launch && settings.second_launch)
            settings.second_launch(app, launch->arguments);
    };
}

}  // namespace lib
