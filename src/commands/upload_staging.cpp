/*
 * Writes bodies from the front end into new files in the private staging folder, deletes such
 * files, and writes the content-security self-test report there. A body arrives through a ReadSome
 * callback and is copied in kStagingPiece pieces into a file opened relative to the folder's
 * descriptor with O_EXCL and O_NOFOLLOW. Its name joins the pid, wall-clock nanoseconds and, on a
 * clash, a counter. Any failure after creation unlinks the partial file. Deletion accepts only a
 * name with the staging prefix whose parent resolves to the staging folder's path.
 */
#include "commands/upload_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/file_output.h"
#include "base/files.h"
#include "base/utf8.h"

namespace commands {

namespace fs = std::filesystem;

namespace {

// A clock before the epoch gives a negative count, which is clamped to 0.
uint64_t unix_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanos < 0 ? 0 : uint64_t(nanos);
}

}  // namespace

std::string staging_extension(const std::string* header) {
    std::string ext;
    if (header != nullptr) {
        // One byte outside tab and 0x20..0x7e leaves the extension empty, so it becomes "bin".
        // Otherwise "tar.gz" gives "targz", and "abcdefghij" is cut to "abcdefgh".
        const bool visible = std::ranges::all_of(*header, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
        if (visible)
            for (char c : *header)
                if (ext.size() < 8 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                    ext.push_back(c);
    }
    return ext.empty() ? "bin" : ext;
}

base::Result<std::string> write_upload_temp_file(const ReadSome& read, const std::string* extension_header) {
    return write_staging_file(read, extension_header, unix_nanos());
}

base::Result<std::string> write_upload_temp_file(std::string_view bytes, const std::string* extension_header) {
    return write_upload_temp_file(reader_of(bytes), extension_header);
}

ReadSome reader_of(std::string_view bytes) {
    // The lambda keeps its own copy of the view and drops what it has copied. Successive calls
    // therefore walk through the bytes and return 0 once they are used up.
    return [bytes](std::span<char> into) mutable -> base::Result<std::size_t> {
        const std::size_t n = bytes.copy(into.data(), into.size());
        bytes.remove_prefix(n);
        return n;
    };
}

namespace {

// Copies the body into the open file a piece at a time.
base::Status copy_body(const ReadSome& read, int fd) {
    // A single 1 MiB buffer is reused for every read. A read error is passed on unchanged, and a
    // count of 0 ends the copy.
    std::string piece(kStagingPiece, '\0');
    for (;;) {
        auto got = read(piece);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return {};
        if (auto written = base::write_all(fd, std::string_view(piece.data(), *got)); !written)
            return base::fail("write temp upload: ", written.error());
    }
}

}  // namespace

base::Result<std::string> write_staging_file(const ReadSome& read, const std::string* extension_header,
                                             uint64_t nanos) {
    auto dir = open_staging_dir();
    if (!dir) return base::fail("write temp upload: ", dir.error());
    const std::string stem = std::string(kStagingPrefix) + std::to_string(::getpid()) + "-" + std::to_string(nanos);
    const std::string ext = "." + staging_extension(extension_header);
    // Two writes in the same nanosecond (or a name already taken) get a numbered name instead
    // of sharing, or replacing, one file.
    for (int n = 0;; ++n) {
        // For stem "mivor-upload-42-1000" and ext ".bin", n = 0 gives "mivor-upload-42-1000.bin"
        // and n = 1 gives "mivor-upload-42-1000-1.bin".
        const std::string name = n == 0 ? stem + ext : stem + "-" + std::to_string(n) + ext;
        base::Fd fd(::openat(dir->fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            // Only EEXIST tries the next number, and only while n < 1000. Any other error, or the
            // thousandth clash, fails.
            if (errno == EEXIST && n < 1000) continue;
            return base::fail("write temp upload: ", base::last_os_error());
        }
        auto written = copy_body(read, fd.get());
        if (written) {
            // A failed close fails the write as well, so the file is removed rather than answered.
            written = fd.close();
            if (!written) written = base::fail("write temp upload: ", written.error());
        }
        if (!written) {
            ::unlinkat(dir->fd.get(), name.c_str(), 0);
            return std::unexpected(std::move(written.error()));
        }
        return base::utf8::lossy_path(dir->path / name);
    }
}

base::Status delete_upload_temp_file(const std::string& file_path) {
    const fs::path path(file_path);
    const std::string name = path.filename().string();
    // The name is checked before the filesystem is touched at all.
    if (name.empty() || name == "." || name == ".." || !base::utf8::is_valid(name) || !name.starts_with(kStagingPrefix))
        return base::fail(kRefuseDelete);
    std::error_code ec;
    // A bare name has an empty parent and is resolved against the current directory.
    // weakly_canonical still resolves when the file is missing, and the result must equal the
    // staging folder's path exactly.
    const fs::path parent = fs::weakly_canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    auto dir = open_staging_dir();
    if (ec || !dir || parent != dir->path) return base::fail(kRefuseDelete);
    // Unlinked by name inside the opened folder: a link there goes, never what it points to.
    (void)::unlinkat(dir->fd.get(), name.c_str(), 0);
    return {};
}

base::Status csp_selftest_report(const std::string& json) {
    auto dir = open_staging_dir();
    if (!dir) return base::fail(dir.error());
    // The name is fixed, and O_TRUNC replaces the previous report. O_NOFOLLOW refuses to open
    // through a link at that name.
    base::Fd fd(::openat(dir->fd.get(), "mivor-csp-selftest.json", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         0600));
    if (!fd) return base::fail(base::last_os_error());
    auto written = base::write_all(fd.get(), json);
    if (written) written = fd.close();
    return written;
}

}  // namespace commands
