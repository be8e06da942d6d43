/*
 * Reads and writes settings files, taking the plain path when the path is not a symbolic link. The
 * read opens through the link and checks the owner of the file it opened. The write resolves the
 * link to its target, checks that target and replaces the target itself, so the link stays.
 */
#include "base/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/files.h"

namespace base {
namespace {

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A file reached through a link must be the user's own: a link planted towards another user's
// file must not make us read or replace it.
Status owned_by_user(const struct stat& info) {
    if (info.st_uid != ::geteuid()) return fail("link to a file of another user");
    return {};
}

}  // namespace

Result<std::string> read_settings_file(const std::filesystem::path& path, uint64_t cap) {
    if (!is_link(path)) return read_regular_file(path, cap);
    // The file is opened once and checked with fstat on that descriptor, so the file checked is
    // the file read.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(last_os_error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(last_os_error());
    // A non-regular file skips the owner check and goes to read_regular_file as it stands.
    if (S_ISREG(info.st_mode))
        if (auto owned = owned_by_user(info); !owned) return std::unexpected(owned.error());
    return read_regular_file(fd.get(), cap);
}

Status write_settings_file(const std::filesystem::path& path, std::string_view bytes) {
    if (!is_link(path)) return write_file_atomic(path, bytes);
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    if (error) return fail(error == std::errc::no_such_file_or_directory ? "link to no file" : os_error(error));
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return fail(last_os_error());
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    if (auto owned = owned_by_user(info); !owned) return owned;
    // Only the permission bits are kept: a target at 0600 is replaced by a file at 0600.
    return write_file_atomic(target, bytes, int(info.st_mode & 07777));
}

}  // namespace base
