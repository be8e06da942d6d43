// Starting the program again: a new copy of the running executable, detached from this one, then
// this process asks to exit with status 0. Used by the front end's relaunch command and by the
// update gate once a new version is installed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/clock.h"
#include "base/result.h"

namespace commands {

inline constexpr const char* kRelaunchRefused =
    "RECORDING_IN_PROGRESS: refuse relaunch/quit while a recording is active";
// Set in the new copy's environment to this process's id: the copy waits until this process has
// let go of the single-instance name before it claims it (see lib/relaunch_handover.h).
inline constexpr const char* kRelaunchedFromVariable = "MIVOR_RELAUNCHED_FROM_PID";

struct RelaunchServices {
    std::function<bool()> is_recording;
    // The running executable ("current_exe: " and the cause when it cannot be found).
    std::function<base::Result<std::filesystem::path>()> current_exe;
    // Starts the executable in a session of its own with kRelaunchedFromVariable set to `parent`;
    // never waits for it.
    std::function<base::Status(const std::filesystem::path& executable, pid_t parent)> start_detached;
    // The application's exit request (it passes the run-event handler like any other).
    std::function<void(int code)> exit;
    base::Sleeper* sleeper = &base::real_sleeper();
    // Leaves the new copy time to start before this one goes.
    std::chrono::milliseconds settle{500};
};

// Refuses while a recording runs (kRelaunchRefused) and starts nothing then; otherwise starts the
// copy, sleeps `settle` and asks for exit 0. Errors: "current_exe: …", "spawn: …".
base::Status relaunch(const RelaunchServices& services);

// The program's own relaunch: the engine's recording state, /proc/self/exe and a detached spawn.
RelaunchServices program_relaunch_services(std::function<void(int)> exit);

// relaunch(program_relaunch_services(exit)).
base::Status relaunch_via_open_handle(std::function<void(int)> exit);

// The relaunch after an update: the program file at `executable`, which the install has just
// replaced, started by that path. /proc/self/exe then names the deleted old copy, which must
// never run again; so the copy is refused too while `executable` is still the running image
// ("current_exe: " … " is still the running copy").
base::Status relaunch_installed(const std::filesystem::path& executable, std::function<void(int)> exit);

// `executable` when it exists and is not the running image.
base::Result<std::filesystem::path> replaced_executable(const std::filesystem::path& executable);

}  // namespace commands
