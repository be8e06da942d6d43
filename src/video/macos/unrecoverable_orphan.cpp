#include "video/macos/unrecoverable_orphan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/confined_dir.h"
#include "base/files.h"
#include "base/utf8.h"
#include "telemetry/telemetry.h"
#include "video/macos/environment.h"
#include "video/unrecoverable_notice.h"

namespace video::macos {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPreserveFailed = "preserve unrecoverable capture-stream orphan: ";

// D/recordings/unrecoverable, created when missing; a link in its place is refused, never
// followed, so neither the move nor the prune can reach a folder elsewhere.
base::Result<base::Fd> open_unrecoverable(const base::ConfinedDir& recordings) {
    auto folder = recordings.open_or_create_folder(kUnrecoverableFolder);
    if (!folder) return base::fail("create unrecoverable recordings dir: ", folder.error());
    return folder;
}

// Moves the movie (which must lie inside the recordings folder) into the set-aside folder under
// its own name and marks it set aside now; answers that name.
base::Result<std::string> move_into(const base::ConfinedDir& recordings, int folder, const fs::path& movie,
                                    std::chrono::system_clock::time_point now) {
    std::error_code error;
    const auto canonical = fs::canonical(movie, error);
    if (error) return base::fail(kPreserveFailed, base::os_error(error.value()));
    const auto relative = recordings.relative_canonical(canonical);
    if (!relative) return base::fail(kPreserveFailed, "the movie lies outside the recordings folder");
    auto source = recordings.open_parent(*relative);
    if (!source) return base::fail(kPreserveFailed, source.error());
    const auto& name = source->name;
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        return base::fail("replace unrecoverable orphan: ", base::last_os_error());
    if (::renameat(source->folder.get(), name.c_str(), folder, name.c_str()) != 0)
        return base::fail(kPreserveFailed, base::last_os_error());
    // The retention counts from the set-aside, not from the movie's last write: a movie
    // recorded long before the recovery must outlive the notice that names it.
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const timespec stamp{time_t(since_epoch / 1'000'000'000), long(since_epoch % 1'000'000'000)};
    const timespec times[2] = {stamp, stamp};
    (void)::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return name;
}

}  // namespace

base::Status preserve_unrecoverable_sck_orphan(const fs::path& data_dir, const fs::path& movie, uint64_t size_bytes,
                                               base::json::u128 started_at_ms,
                                               const std::optional<std::string>& draft_share_id) {
    std::error_code error;
    // A failure here shows in the open below, with the system's text for what is in the way.
    if (!fs::exists(data_dir / "recordings", error)) fs::create_directories(data_dir / "recordings", error);
    auto recordings = base::ConfinedDir::open(data_dir / "recordings");
    if (!recordings) return base::fail("create unrecoverable recordings dir: ", recordings.error());
    auto folder = open_unrecoverable(*recordings);
    if (!folder) return std::unexpected(folder.error());
    if (!movie.has_filename()) return base::fail("capture-stream orphan has no filename");
    const auto now = environment().clock->wall();
    const auto moved = move_into(*recordings, folder->get(), movie, now);
    if (!moved) return std::unexpected(moved.error());
    const auto cutoff = base::time_before(now, kUnrecoverableRetention);
    const uint64_t pruned = cutoff ? base::remove_entries_modified_before(folder->get(), *cutoff) : 0;
    telemetry::report_message("sck_orphan_unrecoverable", telemetry::Level::Warning,
                              "preserved unreadable capture-stream orphan (size_bytes=" +
                                  std::to_string(size_bytes) + ", pruned=" + std::to_string(pruned) + ")");
    const auto target = data_dir / "recordings" / kUnrecoverableFolder / *moved;
    write_unrecoverable_notice(data_dir, base::utf8::lossy_path(target), started_at_ms, draft_share_id);
    return {};
}

}  // namespace video::macos
