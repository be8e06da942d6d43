// The desktop program's start-up: assembles the application on the shell and hands the main
// thread to its event loop, which ends the process itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/transport.h"

namespace lib {

// What the program's main binds besides the recording engine.
struct ProgramBindings {
    // Asks the desktop's launcher to pick up a new version's icon after an upgrade.
    std::function<void()> restart_launcher;
    // The transport crash reports go through.
    std::shared_ptr<platform::http::Agent> crash_report_agent;
};

// `command_line` is the whole command line, program name first. Never returns: the process ends
// with the event loop's exit status (101 when start-up cannot go on).
[[noreturn]] void run(std::vector<std::string> command_line, const ProgramBindings& bindings);

}  // namespace lib
