// The update gate: at a normal start, before the main window shows, ask whether a newer release
// exists (three attempts), honour a snooze for that version, offer it only where the program can
// replace itself, ask the user, install and relaunch. A failed install snoozes the version as
// "Remind Me Later" does, so its prompt and failure do not come back at every start.
// It runs on a thread of its own and blocks only that thread: checks and the install each run
// on a thread of their own that it waits for with a limit, and dialogs are shown by the main
// thread while the gate waits for the answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace update_gate {

// What the check found: the offered and the running version (what the install needs is the
// services' own business).
struct Offer {
    std::string offered_version;
    std::string running_version;
};

// Everything the gate does to the world, injected so its waits and dialogs test in milliseconds.
struct Services {
    std::function<base::Result<std::optional<Offer>>()> check;  // runs on a check thread
    std::function<base::Status(const Offer&)> install;           // runs on the install thread
    // Whether an install could replace the program where it runs, asked before the prompt: an
    // update that would be refused anyway is not offered. Unset: always.
    std::function<base::Status()> installable;
    // The blocking "Update Mivor" dialog: true for "Update Now".
    std::function<bool(const std::string& title, const std::string& text)> ask;
    std::function<void(const std::string& title, const std::string& text)> show_error;
    std::function<base::Status()> relaunch;       // starts the new version and ends this process
    std::function<bool()> request_restart;        // the shell's restart; false when it was refused
    std::function<base::Status()> show_main_window;
    std::function<std::optional<std::filesystem::path>()> snooze_path;
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
    std::ostream* err = nullptr;  // standard error when null
    std::chrono::milliseconds check_wait{3'000};
    std::chrono::milliseconds install_wait{180'000};
};

inline constexpr int kCheckAttempts = 3;

// The gate's course up to the point where the main window may show.
void run_inner(const Services& services);
// run_inner, then the main window ("[update] show main window failed: …" on standard error).
void run(const Services& services);
// Runs `run` on a detached thread.
void spawn(Services services);

// A wait as the breadcrumbs name it: "3s", "180s", "30ms".
std::string wait_text(std::chrono::milliseconds wait);

}  // namespace update_gate
