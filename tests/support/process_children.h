// The live child processes of one process whose name starts with a given text, and the threads of
// one process, read from /proc. Names are the kernel's, cut to 15 characters ("WebKitWebProces").
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testing_process {

std::set<pid_t> children_named(pid_t parent, std::string_view name_start);

// The names of `pid`'s threads that run below normal priority (niced, or SCHED_IDLE): a busy
// machine gives them almost no processor, so a process killed waits for them to end.
std::vector<std::string> threads_below_normal_priority(pid_t pid);

}  // namespace testing_process
