#include "platform/shell/engine_processes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::shell {

std::set<pid_t> engine_children() {
    std::set<pid_t> found;
    const pid_t self = getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields
        // after it are read from its last ')'.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || state == "Z" || parent != self) continue;
        if (line.compare(open + 1, 6, "WebKit") == 0) found.insert(pid_t(std::stol(name)));
    }
    return found;
}

}  // namespace platform::shell
