// What the desktop program's command line asks for before anything touches the display.
#pragma once

#include <string>
#include <vector>

namespace lib {

enum class LaunchAction {
    Run,      // start (or hand the arguments to the instance already running)
    Help,     // print usage_text() to standard output, exit 0
    Version,  // print version_text() to standard output, exit 0
    Misuse,   // print misuse_text() to standard error, exit 2
};

struct Launch {
    LaunchAction action = LaunchAction::Run;
    // For Misuse: the option that was not understood.
    std::string option;
};

// `arguments` without the program name. Anything that is not an option is a link or file handed
// to the program ("mivor://…"); "--" ends the options.
Launch read_command_line(const std::vector<std::string>& arguments);

std::string usage_text();
std::string version_text();
std::string misuse_text(const std::string& option);

}  // namespace lib
