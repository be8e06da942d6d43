// The live child processes of one process whose name starts with a given text, read from /proc.
// Names are the kernel's, cut to 15 characters ("WebKitWebProces").
#pragma once

#include <sys/types.h>

#include <set>
#include <string_view>

namespace testing_process {

std::set<pid_t> children_named(pid_t parent, std::string_view name_start);

}  // namespace testing_process
