#include "backend/download.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <variant>

#include "backend/classify.h"
#include "backend/download_names.h"
#include "backend/environment.h"
#include "backend/send.h"
#include "base/dirs.h"
#include "base/fd.h"
#include "base/files.h"
#include "base/seam.h"
#include "telemetry/telemetry.h"

namespace backend {
namespace http = platform::http;
namespace fs = std::filesystem;

namespace {

// Makes downloads run one at a time. It guards no data of its own.
struct DownloadLock {
    std::mutex mutex;
    bool poisoned = false;  // a download left by an exception while holding it; guarded by mutex
};

DownloadLock& download_lock() {
    static DownloadLock lock;
    return lock;
}

std::atomic<bool> recovery_reported{false};

// Holds the download lock for one download. One that leaves by an exception marks the lock,
// and the next holder reports the recovery once per process, then goes on as usual.
class DownloadHold {
public:
    DownloadHold() : lock_(download_lock().mutex), exceptions_(std::uncaught_exceptions()) {
        if (download_lock().poisoned && !recovery_reported.exchange(true))
            telemetry::report_message(kLockRecoveredCode, telemetry::Level::Error, kLockRecoveredMessage);
    }
    ~DownloadHold() {
        if (std::uncaught_exceptions() > exceptions_) download_lock().poisoned = true;
    }
    DownloadHold(const DownloadHold&) = delete;
    DownloadHold& operator=(const DownloadHold&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

// The body being received: a new file under a hidden temporary name in the Downloads folder,
// removed unless it was renamed to its final name.
class PartFile {
public:
    static base::Result<PartFile> create(const fs::path& dir) {
        static std::atomic<unsigned> counter{0};
        for (;;) {
            fs::path path = dir / (".mivor-download-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)) + ".part");
            base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd) return PartFile(std::move(path), std::move(fd));
            if (errno != EEXIST) return base::fail(base::last_os_error());
        }
    }
    PartFile(PartFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::move(other.fd_)), kept_(std::exchange(other.kept_, true)) {}
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile() {
        fd_.reset();
        if (!kept_) ::unlink(path_.c_str());
    }

    base::Status write(std::span<const char> bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return base::fail(base::last_os_error());
            bytes = bytes.subspan(std::size_t(n));
        }
        return {};
    }
    base::Status close() { return fd_.close(); }
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    PartFile(fs::path path, base::Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    fs::path path_;
    base::Fd fd_;
    bool kept_ = false;
};

// Renames without ever replacing what is at `to`: 0, or the errno (EEXIST when taken).
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

std::string no_free_name(std::string_view name) {
    return "no free file name: " + std::string(name) + " and its numbered names up to (999) are taken";
}

// The complete file to its name: the chosen one, or the next free one when a file appeared there
// while the body came (that file is never touched).
base::Result<fs::path> publish(PartFile& part, const fs::path& dir, std::string_view name, fs::path target) {
    for (;;) {
        const int err = rename_no_replace(part.path(), target);
        if (err == 0) {
            part.keep();
            return target;
        }
        if (err != EEXIST) return base::fail("write download: ", base::os_error(err));
        auto next = free_download_path(dir, name);
        if (!next) return base::fail(no_free_name(name));
        target = std::move(*next);
    }
}

// True when `dir` is the user's home folder (compared by what the paths name).
bool is_home_folder(const fs::path& dir) {
    auto home = base::home_dir();
    if (!home) return false;
    std::error_code error;
    return fs::equivalent(dir, *home, error);
}

struct AttemptFailure {
    std::string text;   // what the caller reads
    std::string cause;  // what is classified
};

std::variant<fs::path, AttemptFailure> attempt_download(const Environment& env, std::string_view url,
                                                        const fs::path& dir, std::string_view name,
                                                        const fs::path& target) {
    if (!env.make_agent) {
        std::string unbound = base::unbound_seam("HTTP transport");
        return AttemptFailure{unbound, unbound};
    }
    auto agent = env.make_agent();
    std::optional<PartFile> part;
    bool answered = false;
    http::Request request{.method = "GET", .url = std::string(url)};
    request.limits.stall = env.download_stall;
    request.redirects_https_only = true;
    request.on_head = [&](uint16_t status, const std::vector<http::Header>&) -> base::Status {
        answered = true;
        if (status < 200 || status > 299) return base::fail("download returned HTTP ", std::to_string(status));
        auto made = PartFile::create(dir);
        if (!made) return base::fail("create download file: ", made.error());
        part.emplace(std::move(*made));
        return {};
    };
    auto sink = [&](std::span<const char> bytes) -> base::Status {
        if (auto written = part->write(bytes); !written) return base::fail("write download: ", written.error());
        return {};
    };
    auto outcome = agent->send(request, sink);
    if (!outcome) {
        const auto& e = outcome.error();
        if (e.kind == http::ErrorKind::sink) return AttemptFailure{e.message, e.message};
        if (answered) return AttemptFailure{"write download: " + e.message, e.message};
        return AttemptFailure{"GET " + url_for_errors(url) + " failed: " + e.message, e.message};
    }
    if (!part) return AttemptFailure{"write download: no answer", ""};
    if (auto closed = part->close(); !closed) return AttemptFailure{"write download: " + closed.error(), closed.error()};
    auto saved = publish(*part, dir, name, target);
    if (!saved) return AttemptFailure{saved.error(), ""};
    return std::move(*saved);
}

}  // namespace

base::Result<fs::path> save_mivo_download_in_dir(std::string_view url, std::string_view clean_name, const fs::path& dir) {
    DownloadHold hold;
    if (auto made = base::make_dirs(dir); !made) return base::fail("create downloads dir: ", made.error());
    auto target = free_download_path(dir, clean_name);
    if (!target) return base::fail(no_free_name(clean_name));
    const Environment env = environment();
    for (int attempt = 1;; ++attempt) {
        auto outcome = attempt_download(env, url, dir, clean_name, *target);
        if (auto* saved = std::get_if<fs::path>(&outcome)) return std::move(*saved);
        auto& failure = std::get<AttemptFailure>(outcome);
        // GET may safely go again.
        if (attempt >= kMaxAttempts || !is_retryable(failure.cause, /*idempotent=*/true))
            return std::unexpected(final_error(std::move(failure.text), failure.cause, attempt));
        env.sleeper->sleep(retry_pause(attempt));
    }
}

base::Result<fs::path> save_export_in_dir(std::string_view text, std::string_view file_name, const fs::path& dir) {
    if (is_home_folder(dir)) return base::fail("the Downloads folder is the home folder");
    if (auto made = base::make_dirs(dir); !made) return base::fail("create downloads dir: ", made.error());
    auto target = free_download_path(dir, file_name);
    if (!target) return base::fail(no_free_name(file_name));
    auto part = PartFile::create(dir);
    if (!part) return base::fail("write export: ", part.error());
    if (auto written = part->write(text); !written) return base::fail("write export: ", written.error());
    if (auto closed = part->close(); !closed) return base::fail("write export: ", closed.error());
    return publish(*part, dir, file_name, std::move(*target));
}

}  // namespace backend
