// CPU time as the benches measure it: of this process or its reaped children (getrusage), and of
// another process by its pid (/proc).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// User + system seconds of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User + system seconds a process has used so far, 0 when unknown.
inline double process_cpu(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : stat.substr(end + 2)) {
        if (c == ' ') fields.push_back(std::exchange(field, {}));
        else field += c;
    }
    // Fields after the name start at 3 (state); utime and stime are fields 14 and 15.
    if (fields.size() < 13) return 0;
    return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace bench
