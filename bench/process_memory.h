// Memory as the benches measure it: the proportional set size (PSS) of a process and every
// process it started, from /proc.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace bench {

// The process and its descendants: every process whose parent chain leads to `root`.
inline std::set<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::set<pid_t> found{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, ppid] : parent)
            if (found.contains(ppid) && found.insert(pid).second) grew = true;
    }
    return found;
}

// One row of a process's memory summary in KiB ("Pss", "Private_Dirty", …), 0 once it is gone.
inline unsigned long long rollup_kib(pid_t pid, std::string_view row_name) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string row; std::getline(rollup, row);)
        if (row.starts_with(row_name) && row.size() > row_name.size() && row[row_name.size()] == ':')
            return std::stoull(row.substr(row_name.size() + 1));
    return 0;
}

// PSS in KiB of one process, 0 once it is gone.
inline unsigned long long pss_kib(pid_t pid) { return rollup_kib(pid, "Pss"); }

// Memory in KiB that only this process maps (its unique set), 0 once it is gone. Unlike PSS it
// does not fall as other programs map the same libraries, so runs on a shared machine compare.
inline unsigned long long private_kib(pid_t pid) {
    return rollup_kib(pid, "Private_Clean") + rollup_kib(pid, "Private_Dirty");
}

// The name the kernel gives a process (its comm), "" once it is gone.
inline std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// "name:pid:PSS:private" in KiB of the process and each descendant, in the order they started, so
// a figure that grew can be put on the process that grew it.
inline std::string tree_pss_by_process(pid_t root) {
    std::string rows;
    for (pid_t pid : process_tree(root))
        rows += (rows.empty() ? "" : " ") + process_name(pid) + ":" + std::to_string(pid) + ":" +
                std::to_string(pss_kib(pid)) + ":" + std::to_string(private_kib(pid));
    return rows;
}

// PSS in KiB of the process and all its descendants.
inline unsigned long long tree_pss_kib(pid_t root) {
    unsigned long long total = 0;
    for (pid_t pid : process_tree(root)) total += pss_kib(pid);
    return total;
}

// Private memory in KiB of the process and all its descendants.
inline unsigned long long tree_private_kib(pid_t root) {
    unsigned long long total = 0;
    for (pid_t pid : process_tree(root)) total += private_kib(pid);
    return total;
}

}  // namespace bench
