#include "base/dirs.h"

#include <cstdlib>
#include <system_error>

namespace base {

Result<std::filesystem::path> xdg_base_dir(std::string_view variable, std::string_view home_fallback) {
    const std::string name(variable);
    // The XDG rule: a relative value is invalid and ignored.
    if (const char* value = std::getenv(name.c_str()); value && value[0] == '/')
        return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return fail("neither ", name, " nor HOME names an absolute directory");
    return std::filesystem::path(home) / home_fallback;
}

std::filesystem::path temp_dir() {
    const char* value = std::getenv("TMPDIR");
    const std::filesystem::path dir = value && value[0] != '\0' ? value : "/tmp";
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(dir, ignored);
    return absolute.empty() ? dir : absolute;
}

Status make_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(os_error(ec.value()));
    if (!std::filesystem::is_directory(dir, ec)) return fail(os_error(ENOTDIR));
    return {};
}

}  // namespace base
