/*
 * Locates per-user folders from environment variables, accepting a value only when it begins with
 * '/', and otherwise falls back to the password database entry for the real user ID or to /tmp.
 */
#include "base/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace base {

Result<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
    // sysconf may answer -1 when the size is indeterminate, and a fixed 16384-byte buffer is used
    // then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, so found is checked as
    // well.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return fail("HOME is not an absolute directory and the password database has no home for this user");
}

Result<std::filesystem::path> xdg_base_dir(std::string_view variable, std::string_view home_fallback,
                                           bool account_home) {
    const std::string name(variable);
    // The XDG rule: a relative value is invalid and ignored.
    if (const char* value = std::getenv(name.c_str()); value && value[0] == '/')
        return std::filesystem::path(value);
    const char* set_home = std::getenv("HOME");
    // With account_home false and HOME not absolute, the password database is never consulted and
    // the lookup fails.
    auto home = account_home || (set_home && set_home[0] == '/') ? home_dir() : fail("HOME unset");
    if (!home) return fail("neither ", name, " nor HOME names an absolute directory");
    return *home / home_fallback;
}

std::filesystem::path temp_dir() {
    if (const char* value = std::getenv("TMPDIR"); value && value[0] == '/') return value;
    return "/tmp";
}

Status make_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(os_error(ec.value()));
    // An existing path that is not a folder becomes ENOTDIR here.
    if (!std::filesystem::is_directory(dir, ec)) return fail(os_error(ENOTDIR));
    return {};
}

}  // namespace base
