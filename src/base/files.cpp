/*
 * Reads and writes whole files through raw descriptors, retrying EINTR and short transfers. New
 * named files are created with O_EXCL and O_NOFOLLOW inside a descriptor of their folder, under a
 * random name when the caller needs one; replacing a file writes such a temporary, closes it to
 * collect write-back errors and renames it over the target in the same folder. Capped reads check
 * type and size before reading and the byte count after. The cleanup sweep lists a folder
 * completely and only then unlinks old entries.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/file_output.h"

namespace base {

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        // A short write drops only the bytes taken, so the loop resumes with the rest.
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(last_os_error());
    std::string bytes;
    if (auto read = read_up_to(fd.get(), UINT64_MAX, bytes); !read) return std::unexpected(read.error());
    return bytes;
}

namespace {

template <class Bytes>
Status append_up_to(int fd, uint64_t limit, Bytes& out) {
    // 64 KiB on the stack per call; each read asks for at most what is left of the limit.
    char buf[65536];
    for (uint64_t taken = 0; taken < limit;) {
        const ssize_t n = ::read(fd, buf, std::size_t(std::min<uint64_t>(sizeof buf, limit - taken)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        taken += uint64_t(n);
    }
    return {};
}

std::string larger_than(uint64_t cap) { return "larger than " + std::to_string(cap) + " bytes"; }

}  // namespace

Status read_up_to(int fd, uint64_t limit, std::string& out) { return append_up_to(fd, limit, out); }
Status read_up_to(int fd, uint64_t limit, std::vector<uint8_t>& out) { return append_up_to(fd, limit, out); }

Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t cap) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(last_os_error());
    // Type and size are judged on the open descriptor, so they describe the very file that will be
    // read.
    return read_regular_file(fd.get(), cap);
}

Result<std::string> read_regular_file(int fd, uint64_t cap) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(last_os_error());
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    if (uint64_t(info.st_size) > cap) return fail(larger_than(cap));
    std::string bytes;
    // One byte past the cap tells a file that grew since its size was read.
    if (auto read = read_up_to(fd, cap + 1, bytes); !read) return std::unexpected(read.error());
    // With cap 65536, a file stated at 60000 bytes that grew to 70000 yields 65537 bytes here and
    // is refused.
    if (bytes.size() > cap) return fail(larger_than(cap));
    return bytes;
}

Result<Fd> open_folder_of(const std::filesystem::path& path) {
    // A bare file name has no parent path, so the current folder is opened for it.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(last_os_error());
    return fd;
}

Result<Fd> create_new_file(int folder_fd, const std::string& name, int access, mode_t mode) {
    Fd fd(::openat(folder_fd, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return fail(last_os_error());
    return fd;
}

Result<NewFile> create_temporary_file(int folder_fd, std::string_view stem, int access, mode_t mode) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string last_error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return fail(last_os_error());
        std::string name(stem);
        name += '.';
        // Each byte picks one of the 62 letters by remainder, e.g. byte 200 gives index 200 % 62 =
        // 14, 'o'.
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        auto fd = create_new_file(folder_fd, name, access, mode);
        if (fd) return NewFile{std::move(*fd), std::move(name)};
        // Only a name clash is retried; any other failure ends the attempts at once, and after 100
        // clashes the last "File exists" text is returned.
        if (errno != EEXIST) return std::unexpected(fd.error());
        last_error = fd.error();
    }
    return fail(last_error);
}

Result<Fd> create_unnamed_file(int folder_fd) {
    Fd fd(::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    // EOPNOTSUPP comes from a file system without O_TMPFILE, EISDIR from a kernel that reads
    // O_TMPFILE as a plain directory open.
    if (errno != EOPNOTSUPP && errno != EISDIR) return fail(last_os_error());
    // A file system without unnamed files: a fresh name, let go of at once.
    auto made = create_temporary_file(folder_fd, ".unnamed", O_RDWR, 0600);
    if (!made) return std::unexpected(made.error());
    ::unlinkat(folder_fd, made->name.c_str(), 0);
    // Once the name is unlinked only this descriptor reaches the file, so it goes when the
    // descriptor closes.
    return std::move(made->fd);
}

namespace {

Status replace_file(const std::filesystem::path& path, std::string_view bytes, int mode, bool flush) {
    auto folder = open_folder_of(path);
    if (!folder) return std::unexpected(folder.error());
    const std::string name = path.filename().string();
    // The temporary sits in the target's own folder, named "." + name + a random suffix, so the
    // rename stays on one file system.
    auto temp = create_temporary_file(folder->get(), "." + name, O_WRONLY, mode_t(mode));
    if (!temp) return std::unexpected(temp.error());
    // Every failure after the temporary exists unlinks it, so no stray ".name.xxxxxx" is left
    // behind.
    const auto discard = [&](std::string error) {
        ::unlinkat(folder->get(), temp->name.c_str(), 0);
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(temp->fd.get(), bytes); !written) return discard(written.error());
    if (flush && ::fsync(temp->fd.get()) != 0) return discard(last_os_error());
    // Closing before the rename lets a delayed write-back error keep the old file in place.
    if (auto closed = temp->fd.close(); !closed) return discard(closed.error());
    // Both names are resolved in the same folder descriptor, so a folder swapped for a link after
    // open_folder_of cannot redirect the rename.
    if (::renameat(folder->get(), temp->name.c_str(), folder->get(), name.c_str()) != 0)
        return discard(last_os_error());
    if (flush) ::fsync(folder->get());  // best effort: the rename itself is already visible
    return {};
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, int mode) {
    return replace_file(path, bytes, mode, true);
}

Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes, int mode) {
    return replace_file(path, bytes, mode, false);
}

Status remove_file_if_exists(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
    return {};
}


void remove_file_quietly(const std::filesystem::path& path) {
    (void)remove_file_if_exists(path);
}

Result<uint64_t> file_size(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(os_error(error));
    return uint64_t(size);
}

uint64_t file_size_or(const std::filesystem::path& path, uint64_t fallback) {
    return base::file_size(path).value_or(fallback);
}

uint64_t remove_entries_modified_before(int folder_fd, std::chrono::system_clock::time_point cutoff,
                                        const std::function<bool(const std::string& name)>& eligible) {
    // A descriptor of its own: the listing moves its offset, and closedir closes it.
    Fd listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing.get()), ::closedir);
    if (!dir) return 0;
    // fdopendir now owns the descriptor and closedir will close it, so the Fd must not close it
    // too.
    listing.release();
    std::vector<std::string> names;
    // All names are gathered before any unlink, so the listing is never read while its entries are
    // being removed.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    uint64_t removed = 0;
    for (const auto& name : names) {
        if (eligible && !eligible(name)) continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW stats a link itself, so its own time and type decide, and a link to
        // a folder is still removed.
        if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // The comparison is strict: an entry stamped exactly at the cutoff stays.
        if (modified < cutoff && ::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::optional<std::chrono::system_clock::time_point> time_before(std::chrono::system_clock::time_point now,
                                                                 std::chrono::seconds age) {
    using Time = std::chrono::system_clock::time_point;
    // Comparing against min() + age avoids computing now - age when it would fall below the
    // earliest representable time.
    if (now < Time::min() + age) return std::nullopt;
    return now - age;
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

}  // namespace base
