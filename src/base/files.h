// Whole-file reads and crash-safe whole-file writes for state and settings files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/result.h"

namespace base {

// The whole file's bytes; the error is the system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// The most a state or record file (a breadcrumb, a notice) may hold.
inline constexpr uint64_t kStateFileCap = 65'536;

// The bytes of a regular file of at most `cap` bytes. A link is not followed, and a FIFO, a
// device or a folder is refused without being read, so a planted file can neither block the
// reader nor feed it without end. Errors: the system's text, "not a regular file",
// "larger than N bytes".
Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t cap);
// The same for a file already open: its bytes from the current offset.
Result<std::string> read_regular_file(int fd, uint64_t cap);
// Appends at most `limit` bytes read from `fd` to `out` (to its end, when it is shorter).
Status read_up_to(int fd, uint64_t limit, std::string& out);
Status read_up_to(int fd, uint64_t limit, std::vector<uint8_t>& out);

// Every file the program writes is made new by the two calls below: never opened through a link
// and never over an entry already there (O_CREAT|O_EXCL|O_NOFOLLOW under a descriptor of its
// folder), so a link or file planted at the name is refused rather than followed or truncated.
// The folder holding `path`: its own path's links are followed (the folder is wherever the user
// put it), and everything after acts through this descriptor, so a folder swapped for a link
// later leads nowhere else. The error is the system's text.
Result<Fd> open_folder_of(const std::filesystem::path& path);
// Creates `name` in the open folder (`access`: O_WRONLY or O_RDWR; `mode` less the umask). The
// error is the system's text ("File exists" when anything, a link included, is at the name).
Result<Fd> create_new_file(int folder_fd, const std::string& name, int access, mode_t mode = 0666);
// A new file in the open folder under a fresh name made from `stem` (stem + "." + six random
// letters); the descriptor and the name it was given.
struct NewFile {
    Fd fd;
    std::string name;
};
Result<NewFile> create_temporary_file(int folder_fd, std::string_view stem, int access, mode_t mode = 0666);

// Replaces the file with exactly these bytes so that a crash or power loss
// leaves either the old or the new content, never an empty or partial file:
// a temporary file made new in the same folder, flushed to disk, renamed over the
// target within that folder's descriptor, and the folder flushed. The error is the system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, int mode = 0666);
// The same without waiting for the disk, for state whose loss after a power cut costs nothing
// and whose writer must not stall (the main thread's window geometry).
Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes, int mode = 0666);

// Unlinks the entries of the open folder `folder_fd` whose own last modification is strictly
// earlier than `cutoff` and that `eligible` (when given) accepts by name. Never a folder, and a
// link goes, not what it names: nothing outside the folder is reached. Anything that cannot be
// read or deleted is left. Answers how many went.
uint64_t remove_entries_modified_before(int folder_fd, std::chrono::system_clock::time_point cutoff,
                                        const std::function<bool(const std::string& name)>& eligible = {});

// `now` less `age`; none when that instant cannot be represented.
std::optional<std::chrono::system_clock::time_point> time_before(std::chrono::system_clock::time_point now,
                                                                 std::chrono::seconds age);

// Removes a file; a file that is already gone is not an error.
Status remove_file_if_exists(const std::filesystem::path& path);
// Removes a file and ignores every failure: for clean-ups that must not stop the work around them.
void remove_file_quietly(const std::filesystem::path& path);
// The file's size in bytes; the error is the system's text.
Result<uint64_t> file_size(const std::filesystem::path& path);
// The file's size in bytes, or `fallback` when it cannot be read.
uint64_t file_size_or(const std::filesystem::path& path, uint64_t fallback);

// The path from the root (the current folder joined in front of a relative one), for a child's
// command line, where a relative path beginning with "-" would be read as an option. The path
// as given when the current folder cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace base
