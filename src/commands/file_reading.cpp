/*
 * Opens front-end files only inside the app-context scope and turns refusals into command errors.
 * For derived work, open_media also pins the recordings subfolder that holds the file.
 * fs_read_bytes streams a file's bytes as a JSON number array into an unnamed private file through
 * json_answer_file, whose writer the filler calls for each piece.
 */
#include "commands/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app_context/app_context.h"
#include "base/confined_dir.h"
#include "base/file_output.h"
#include "base/private_dir.h"
#include "commands/app_dirs.h"
#include "video/recording_files.h"

namespace commands {

// Both setup failures are reported as Unreadable with their own text, so callers see them as the
// path being unreadable.
std::expected<app_context::ScopedFile, app_context::ScopeRefusal> open_readable(const std::string& path) {
    using Refusal = app_context::ScopeRefusal;
    auto dirs = app_context::standard_scope_dirs(app_context::kIdentifier);
    if (!dirs) return std::unexpected(Refusal{Refusal::Kind::Unreadable, dirs.error()});
    auto scope = app_context::resolve(app_context::builtin_asset_scope(), *dirs);
    if (!scope) return std::unexpected(Refusal{Refusal::Kind::Unreadable, scope.error()});
    return app_context::open_in_scope(*scope, path);
}

std::string refusal_cause(const app_context::ScopeRefusal& refusal) {
    using Kind = app_context::ScopeRefusal::Kind;
    // Only Outside and NotFile get fixed wording; Unreadable falls through to the refusal's own
    // text.
    switch (refusal.kind) {
        case Kind::Outside: return "outside the folders mivor may read";
        case Kind::NotFile: return "not a regular file";
        case Kind::Unreadable: break;
    }
    return refusal.text;
}

base::Result<app_context::ScopedFile> open_to_read(const std::string& path) {
    auto file = open_readable(path);
    if (file) return std::move(*file);
    // NotFile gets its own message; every other refusal becomes "stat <path>: <cause>".
    if (file.error().kind == app_context::ScopeRefusal::Kind::NotFile) return base::fail(path, " is not a file");
    return base::fail("stat ", path, ": ", refusal_cause(file.error()));
}

namespace {

// The folder of the recordings tree that holds the opened file, walked to from the recordings
// folder without following a link and checked to hold that very file under its name.
std::optional<base::Fd> folder_holding(const std::filesystem::path& data_dir, const app_context::ScopedFile& file) {
    auto recordings = base::ConfinedDir::open(video::recordings_folder(data_dir));
    if (!recordings) return std::nullopt;
    const auto relative = recordings->relative_canonical(file.path);
    if (!relative) return std::nullopt;
    auto parent = recordings->open_parent(*relative);
    if (!parent) return std::nullopt;
    struct stat named {}, opened {};
    // The named entry, with links not followed, must be the opened file by device and inode; a
    // name since swapped for another file or a link yields no folder.
    if (::fstatat(parent->folder.get(), parent->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(file.fd.get(), &opened) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return std::nullopt;
    return std::move(parent->folder);
}

}  // namespace

base::Result<OpenedMedia> open_media(const std::string& path, MediaUse use) {
    auto file = open_to_read(path);
    if (!file) return std::unexpected(std::move(file.error()));
    std::shared_ptr<const base::Fd> folder;
    // Only Derive needs the holding folder; other uses answer with a null folder.
    if (use == MediaUse::Derive) {
        auto data = app_data_dir();
        if (!data) return std::unexpected(data.error());
        auto held = folder_holding(*data, *file);
        if (!held) return base::fail(path, " is not in the recordings folder");
        folder = std::make_shared<const base::Fd>(std::move(*held));
    }
    // Opening this /proc/self/fd path reaches the descriptor already opened, not whatever the name
    // points to later.
    auto reads = std::filesystem::path("/proc/self/fd") / std::to_string(file->fd.get());
    // Copied out first, because *file is moved into the same result.
    auto named = file->path;
    return OpenedMedia{std::move(*file), std::move(named), std::move(reads), std::move(folder)};
}

base::Result<base::json::Value> file_metadata(const std::string& path) {
    auto file = open_to_read(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return base::json::Object{{"size_bytes", file->size}};
}

void append_json_bytes(std::string& out, std::string_view bytes, bool first) {
    // The text of every byte value, so each costs one table look-up and one append.
    static const auto texts = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i) t[i] = "," + std::to_string(i);
        return t;
    }();
    for (unsigned char b : bytes) {
        const std::string& text = texts[b];
        if (first) {
            out.append(text, 1);
            first = false;
        } else {
            out.append(text);
        }
    }
}

base::Result<base::Fd> json_answer_file(std::string_view what,
                                        const std::function<base::Status(const JsonWriter&)>& fill) {
    const std::string context = std::string(what) + ": ";
    // The writer prefixes each write failure with "<what>: "; the filler's own errors pass through
    // unchanged.
    auto folder = base::open_private_dir();
    if (!folder) return base::fail(context, folder.error());
    auto file = base::create_unnamed_file(folder->fd.get());
    if (!file) return base::fail(context, file.error());
    const JsonWriter write = [&](std::string_view text) -> base::Status {
        if (auto written = base::write_all(file->get(), text); !written) return base::fail(context, written.error());
        return {};
    };
    if (auto filled = fill(write); !filled) return std::unexpected(filled.error());
    return std::move(*file);
}

base::Result<base::Fd> fs_read_bytes(const std::string& path) {
    auto file = open_to_read(path);
    if (!file) return std::unexpected(std::move(file.error()));
    const uint64_t size = file->size;
    // The size measured at open is checked before any read.
    if (size > kReadBytesLimit)
        return base::fail("file too large (", std::to_string(size), " bytes) \u2014 limit is ",
                          std::to_string(kReadBytesLimit), " bytes");
    const base::Fd& fd = file->fd;
    return json_answer_file("fs_read_bytes answer", [&](const JsonWriter& write) -> base::Status {
        // Text is built one 64 KiB block at a time, then written and cleared, so memory stays
        // bounded to one block's text.
        std::string block(1 << 16, '\0');
        std::string text = "[";
        uint64_t read_total = 0;
        for (;;) {
            const ssize_t n = ::read(fd.get(), block.data(), block.size());
            if (n < 0) {
                // A read interrupted by a signal is retried; any other read error ends the answer.
                if (errno == EINTR) continue;
                return base::fail("read ", path, ": ", base::last_os_error());
            }
            if (n == 0) break;
            // A file that grew past the limit since it was measured is not read on.
            if (read_total + uint64_t(n) > kReadBytesLimit)
                return base::fail("file too large (", std::to_string(read_total + uint64_t(n)),
                                  " bytes) \u2014 limit is ", std::to_string(kReadBytesLimit), " bytes");
            // `read_total == 0` marks the first block, so only the array's first byte drops its
            // comma.
            append_json_bytes(text, std::string_view(block.data(), std::size_t(n)), read_total == 0);
            read_total += uint64_t(n);
            if (auto written = write(text); !written) return written;
            text.clear();
        }
        // `text` is empty after each write, so an empty file answers "[]".
        return write(text + "]");
    });
}

}  // namespace commands
