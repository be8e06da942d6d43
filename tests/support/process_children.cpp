/*
 * Finds processes and threads through /proc stat files. read_stat splits each line at the first
 * '(' and the last ')', so a name holding spaces or parentheses stays whole, then splits the rest
 * at whitespace. The two searches pick fields from it by their kernel numbers.
 */
#include "support/process_children.h"

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace testing_process {
namespace {

// A /proc stat file: the name, then the fields after it (the state, field 3, first).
struct Stat {
    std::string name;
    std::vector<std::string> fields;
    // The value of field `number` as the kernel counts them, from 3.
    long number_at(size_t number) const { return std::stol(fields.at(number - 3)); }
};

std::optional<Stat> read_stat(const std::filesystem::path& path) {
    std::ifstream stat(path);
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto open = line.find('('), close = line.rfind(')');
    // A line without both parentheses, in that order, counts as unreadable.
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Stat read{.name = line.substr(open + 1, close - open - 1), .fields = {}};
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) read.fields.push_back(field);
    return read;
}

}  // namespace

std::set<pid_t> children_named(pid_t parent, std::string_view name_start) {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = entry.path().filename().string();
        // Only all-digit entries are processes, so entries such as self are skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = read_stat(entry.path() / "stat");
        // Field 3 is the state and 4 the parent's pid; zombies ('Z') have ended and are left out.
        // A process gone before its stat is read is skipped.
        if (!stat || stat->fields.size() < 2) continue;
        if (stat->fields[0] != "Z" && stat->number_at(4) == parent && stat->name.starts_with(name_start))
            found.insert(std::stoi(pid));
    }
    return found;
}

std::vector<std::string> threads_below_normal_priority(pid_t pid) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const auto stat = read_stat(task.path() / "stat");
        // fields starts at field 3, so field 41 needs 39 entries.
        if (!stat || stat->fields.size() < 41 - 2) continue;
        // Field 19 is the nice value, 41 the scheduling policy.
        if (stat->number_at(19) > 0 || stat->number_at(41) == SCHED_IDLE) found.push_back(stat->name);
    }
    return found;
}

}  // namespace testing_process
