// Where the helper programs that stand in for system tools live.
#pragma once

#include <filesystem>
#include <string_view>

namespace base {

// The helper `name` installed beside the running program (its folder is
// read from /proc/self/exe); just `name` when that cannot be read.
std::filesystem::path helper_program(std::string_view name);

}  // namespace base
