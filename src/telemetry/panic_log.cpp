#include "telemetry/panic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/fd.h"
#include "base/files.h"
#include "telemetry/log_file.h"
#include "telemetry/log_dir.h"

namespace telemetry {
namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Keeps the whole lines within the last kPanicLogKeep bytes, through a new file renamed over
// the old one, so a reader never sees a half-cut file.
void trim(const std::filesystem::path& log, uint64_t size) {
    const base::Fd in(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!in) return;
    const uint64_t from = size - kPanicLogKeep;
    std::vector<char> tail(kPanicLogKeep);
    const ssize_t got = ::pread(in.get(), tail.data(), tail.size(), static_cast<off_t>(from));
    if (got <= 0) return;
    std::string_view kept(tail.data(), static_cast<std::size_t>(got));
    if (const auto newline = kept.find('\n'); newline != std::string_view::npos) kept.remove_prefix(newline + 1);
    // The kept tail goes into a file made new beside the log (nothing planted at a fixed name
    // can block or redirect it) and takes the log's name within the same folder.
    auto folder = base::open_folder_of(log);
    if (!folder) return;
    auto out = base::create_temporary_file(folder->get(), "." + log.filename().string() + ".trim", O_WRONLY, 0600);
    if (!out) return;
    if (!write_all(out->fd.get(), kept) ||
        ::renameat(folder->get(), out->name.c_str(), folder->get(), log.filename().c_str()) != 0)
        ::unlinkat(folder->get(), out->name.c_str(), 0);
}

void trim_if_over_cap(const base::Fd& fd, const std::filesystem::path& log) {
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && static_cast<uint64_t>(info.st_size) > kPanicLogTrimAt)
        trim(log, static_cast<uint64_t>(info.st_size));
}

}  // namespace

void append_to_panic_log_in(const std::filesystem::path& dir, std::string_view text) {
    const auto log = dir / "panic.log";
    const base::Fd fd(open_log_for_append(log.c_str()));
    if (!fd) return;
    std::string entry(text);
    entry += '\n';
    if (!write_all(fd.get(), entry)) return;
    trim_if_over_cap(fd, log);
}

void cap_panic_log_in(const std::filesystem::path& dir) {
    const auto log = dir / "panic.log";
    const base::Fd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd) trim_if_over_cap(fd, log);
}

void append_to_panic_log(std::string_view text) {
    if (const auto dir = mivor_log_dir()) append_to_panic_log_in(*dir, text);
}

}  // namespace telemetry
