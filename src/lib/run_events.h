// The run-event handler: guards every exit request, starts the post-start work on Ready and shows
// the main window when a second launch asks for it.
#pragma once

#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace lib {

inline constexpr const char* kBlockedExitCode = "programmatic_exit_blocked_recording";

// What an exit request comes to.
struct ExitGuard {
    // The exit does not happen (now).
    bool prevent = false;
    // The user's quit: the quit flow decides (it may end the program with status 0 itself).
    bool start_quit_flow = false;
    // A signal: save a running recording, then exit.
    bool save_and_exit = false;
    // The text reported under kBlockedExitCode at level error, when the exit was refused.
    std::optional<std::string> blocked_report;
};

// An exit with a status (a programmatic exit or restart) is refused while a recording runs; one
// without (the user's quit) goes to the quit flow and is itself held; a signal asks nobody: a
// running recording is saved first (the exit is held until the save is done).
ExitGuard guard_exit(std::optional<int> code, bool recording, bool from_signal = false);

// "blocked programmatic exit (code=Some(1)) during an active recording"; None without a status.
std::string blocked_exit_message(std::optional<int> code);

struct RunEventSettings {
    // A screen or an audio-only recording is running.
    std::function<bool()> is_recording;
    // The user confirmed a quit (the quit flow's "Quit Anyway"): its exit passes even while a
    // recording that could not be finalised in time still runs.
    std::function<bool(const platform::shell::App&)> quit_confirmed;
    // Runs once an exit is certain, before the loop ends: a main window moved out of sight is put
    // back where it was.
    std::function<void(const platform::shell::App&)> restore_for_exit;
    // The user's quit: ends the program with status 0 when nothing is at stake, or asks first.
    std::function<void(const platform::shell::App&)> request_quit;
    // SIGINT or SIGTERM: a running recording is stopped and saved, then the program ends with
    // status 0, without a question nobody may be there to answer (a logout must not hang on it).
    std::function<void(const platform::shell::App&)> save_and_exit;
    // Shows and focuses the main window.
    std::function<base::Status(const platform::shell::App&)> show_main;
    // On Ready with MIVOR_STARTUP_SMOKE_RECEIPT present (any value).
    std::function<void(const platform::shell::App&)> write_startup_smoke_receipt;
    // On Ready otherwise, outside capture validation.
    std::function<void(const platform::shell::App&)> spawn_update_gate;
    // Links the desktop handed over (mivor://…): those the program started with, or opened later
    // through its D-Bus activation.
    std::function<void(const platform::shell::App&, const std::vector<std::string>&)> open_links;
    // The program was started again: that launch's command line, its program path first.
    std::function<void(const platform::shell::App&, const std::vector<std::string>&)> second_launch;
    // MIVOR_CAPTURE_VALIDATION_MODE was set at start.
    bool validation_mode = false;
};

// The handler for the shell. Runs on the main thread.
platform::shell::RunEventHandler run_event_handler(RunEventSettings settings);

}  // namespace lib
