/*
 * Reads the desktop program's command line into one launch action, and gives the texts printed for
 * help, version and misuse.
 */
#include "lib/command_line.h"

#include "app_context/app_context.h"

namespace lib {

Launch read_command_line(const std::vector<std::string>& arguments) {
    // Scanning left to right, the first deciding argument wins: ["x", "--bogus", "--help"] is
    // Misuse of "--bogus", and nothing after "--" is looked at.
    for (const auto& argument : arguments) {
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") return {LaunchAction::Help, {}};
        if (argument == "--version" || argument == "-V") return {LaunchAction::Version, {}};
        // A lone "-" has size 1, so it is not an option and passes through as a link.
        if (argument.size() > 1 && argument.starts_with('-')) return {LaunchAction::Misuse, argument};
    }
    return {};
}

std::string usage_text() {
    return "Usage: mivor [LINK...]\n"
           "\n"
           "Records the screen, a window or a region, with the microphone and the computer's\n"
           "audio, from a tray icon and its main window. A running mivor is reused: starting it\n"
           "again shows its main window, and a mivor:// link given here is handed to it.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n";
}

std::string version_text() { return std::string("mivor ") + app_context::kVersion + "\n"; }

std::string misuse_text(const std::string& option) {
    return "mivor: unknown option " + option + "\nTry 'mivor --help' for more information.\n";
}

}  // namespace lib
