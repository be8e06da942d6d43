#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <cerrno>
#include <cstdlib>

namespace base {
namespace {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now so the caller sees the error of the final close.
    Status close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) return fail(last_os_error());
        return {};
    }

private:
    int fd_;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

// The process's umask, read without changing it (umask(2) would race with
// other threads creating files).
mode_t current_umask() {
    auto status = read_file("/proc/self/status");
    if (status) {
        const auto at = status->find("Umask:");
        if (at != std::string::npos) return mode_t(std::strtoul(status->c_str() + at + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(last_os_error());
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) return bytes;
        bytes.append(buf, std::size_t(n));
    }
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, int mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail(last_os_error());
    const auto discard = [&](std::string error) {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    // mkostemp creates 0600; give the file the mode an ordinary create would.
    if (::fchmod(fd.get(), mode_t(mode) & ~current_umask()) != 0) return discard(last_os_error());
    if (auto written = write_all(fd.get(), bytes); !written) return discard(written.error());
    if (::fsync(fd.get()) != 0) return discard(last_os_error());
    if (auto closed = fd.close(); !closed) return discard(closed.error());
    if (::rename(temp.c_str(), path.c_str()) != 0) return discard(last_os_error());
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());  // best effort: the rename itself is already visible
    return {};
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

bool remove_if_modified_before(const std::filesystem::path& entry, std::chrono::system_clock::time_point cutoff) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return modified < cutoff && ::unlink(entry.c_str()) == 0;
}

std::optional<std::chrono::system_clock::time_point> time_before(std::chrono::system_clock::time_point now,
                                                                 std::chrono::seconds age) {
    using Time = std::chrono::system_clock::time_point;
    if (now < Time::min() + age) return std::nullopt;
    return now - age;
}

}  // namespace base
