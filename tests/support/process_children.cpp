#include "support/process_children.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_process {

std::set<pid_t> children_named(pid_t parent, std::string_view name_start) {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z' && std::string_view(line).substr(open + 1, close - open - 1).starts_with(name_start))
            found.insert(std::stoi(pid));
    }
    return found;
}

}  // namespace testing_process
