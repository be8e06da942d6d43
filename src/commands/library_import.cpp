/*
 * Copies a file the import dialog granted into the recordings folder and reports its size and play
 * time. It also measures play time for files open_to_read admits, and hands recordings to the
 * desktop player. The grant set is filled by grant_import and emptied path by path by
 * import_picked_file, under one mutex. Files are read through the descriptor that was checked, via
 * its /proc/self/fd link, rather than by the path again.
 */
#include "commands/library_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>

#include "base/fd.h"
#include "base/files.h"
#include "base/utf8.h"
#include "commands/app_dirs.h"
#include "commands/file_reading.h"
#include "platform/shell/opener.h"
#include "video/segment_macos/readable_duration.h"

namespace commands {
namespace {

std::mutex granted_mutex;
std::set<std::string>& granted() {
    static std::set<std::string> paths;
    return paths;
}

// Erasing the path spends the grant: a second import of it, or a retry after any later failure,
// needs a new grant.
bool take_grant(const std::string& path) {
    std::lock_guard lock(granted_mutex);
    return granted().erase(path) > 0;
}

// Copies until read reports end of file, retrying on EINTR and looping on short writes until each
// block is fully written.
base::Status copy_all(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return base::fail(base::last_os_error());
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return base::fail(base::last_os_error());
            done += put;
        }
    }
}

// Whole milliseconds the file plays, or null.
base::json::Value duration_ms(const std::filesystem::path& path) {
    const auto seconds = video::segment_macos::readable_duration_seconds(path);
    if (!seconds) return nullptr;
    // Seconds become rounded milliseconds: 1.2345 s gives 1234.5, which rounds to 1235.
    return uint64_t(std::llround(*seconds * 1000.0));
}

// Whether the file's name promises a movie or a sound: one that plays for no time is no such file.
bool named_as_playable(const std::filesystem::path& path) {
    static constexpr std::string_view kKinds[] = {".mp4", ".m4v", ".mov", ".webm", ".mp3",
                                                  ".m4a", ".wav", ".aac", ".ogg",  ".flac"};
    // Lowercased for ASCII only, so "CLIP.MOV" gives ".mov"; only the last suffix counts, and a
    // name without one matches nothing.
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return std::ranges::find(kKinds, extension) != std::end(kKinds);
}

}  // namespace

void grant_import(const std::string& path) {
    std::lock_guard lock(granted_mutex);
    granted().insert(path);
}

base::Result<base::json::Value> import_picked_file(const std::string& path, const std::filesystem::path& recordings_dir) {
    if (!take_grant(path)) return base::fail("import_picked_file: ", path, " was not chosen in the import dialog");
    // Non-blocking, so a FIFO put in the file's place never holds the thread.
    base::Fd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source) return base::fail("open ", path, ": ", base::last_os_error());
    struct stat info {};
    // fstat runs on the opened descriptor, so the type checked is that of the very file that will
    // be copied.
    if (::fstat(source.get(), &info) != 0) return base::fail("open ", path, ": ", base::last_os_error());
    if (!S_ISREG(info.st_mode)) return base::fail(path, " is not a file");
    // Read through the descriptor that was checked, whatever bytes the name is made of.
    auto duration = duration_ms("/proc/self/fd/" + std::to_string(source.get()));
    const std::filesystem::path name = std::filesystem::path(path).filename();
    // Only a name that looks playable is refused for lacking a duration; a "notes.txt" is imported
    // with a null duration.
    if (duration.is_null() && named_as_playable(name))
        return base::fail("Mivor can’t read ", base::utf8::lossy_path(name), " as a movie or sound, so it was not imported.");

    std::error_code error;
    // The error is ignored: a folder that could not be made shows up as the open of the target
    // failing below.
    std::filesystem::create_directories(recordings_dir, error);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // For example, "clip.mov" at 1234 ms past the epoch becomes "imported-1234-clip.mov".
    const auto target = recordings_dir / ("imported-" + std::to_string(ms) + "-" + name.string());
    // O_EXCL refuses an existing name, so two imports of one name in the same millisecond fail
    // rather than overwrite; mode 0600 limits the copy to its owner.
    base::Fd copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy) return base::fail("copy ", path, ": ", base::last_os_error());
    auto copied = copy_all(source.get(), copy.get());
    // A failing close counts as a failed copy too.
    if (copied) copied = copy.close();
    if (!copied) {
        // A partial copy is removed before the error is reported.
        base::remove_file_quietly(target);
        return base::fail("copy ", path, ": ", copied.error());
    }
    // size_bytes is the size fstat reported for the source when it was opened.
    return base::json::Object{{"path", base::utf8::lossy_path(target)},
                              {"size_bytes", uint64_t(info.st_size)},
                              {"duration_ms", std::move(duration)}};
}

// app_data_dir's error passes through unchanged.
base::Result<base::json::Value> import_picked_file(const std::string& path) {
    auto data = app_data_dir();
    if (!data) return std::unexpected(data.error());
    return import_picked_file(path, *data / "recordings");
}

base::Result<base::json::Value> media_duration(const std::string& path) {
    auto file = open_to_read(path);
    if (!file) return std::unexpected(std::move(file.error()));
    // The decoder reads the descriptor that was checked, never the path again.
    return base::json::Object{{"duration_ms", duration_ms("/proc/self/fd/" + std::to_string(file->fd.get()))}};
}

base::Status open_recording(const std::string& path) {
    // Only a regular file inside the recordings folder (never the staging folder, where a page
    // writes what it likes), named by its resolved path.
    auto media = open_media(path, MediaUse::Derive);
    if (!media) return std::unexpected(std::move(media.error()));
    const auto& file = media->file;
    char head[4096];
    // Reads up to the first 4096 bytes at offset zero; a failed read or an empty file gives an
    // empty head.
    const ssize_t got = ::pread(file.fd.get(), head, sizeof head, 0);
    return platform::shell::open_media_with_default_app(file.path.string(),
                                                        std::string_view(head, got > 0 ? size_t(got) : 0));
}

}  // namespace commands
