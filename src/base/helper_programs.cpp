/*
 * Resolves a helper program beside the running executable, or gives the bare name when
 * /proc/self/exe is unreadable.
 */
#include "base/helper_programs.h"

namespace base {

std::filesystem::path helper_program(std::string_view name) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::path(name);
    return self.parent_path() / name;
}

}  // namespace base
