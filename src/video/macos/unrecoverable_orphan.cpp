#include "video/macos/unrecoverable_orphan.h"

#include <system_error>

#include "base/dirs.h"
#include "base/files.h"
#include "base/utf8.h"
#include "telemetry/telemetry.h"
#include "video/macos/environment.h"
#include "video/unrecoverable_notice.h"

namespace video::macos {
namespace fs = std::filesystem;
namespace {

base::Status move_into(const fs::path& folder, const fs::path& movie, fs::path& target) {
    if (auto made = base::make_dirs(folder); !made)
        return base::fail("create unrecoverable recordings dir: ", made.error());
    std::error_code error;
    if (!movie.has_filename()) return base::fail("ScreenCaptureKit orphan has no filename");
    target = folder / movie.filename();
    if (fs::exists(fs::symlink_status(target, error)) && !fs::remove(target, error) && error)
        return base::fail("replace unrecoverable orphan: ", base::os_error(error.value()));
    fs::rename(movie, target, error);
    if (error) return base::fail("preserve unrecoverable ScreenCaptureKit orphan: ", base::os_error(error.value()));
    return {};
}

// Entries of the folder last modified before the cutoff are deleted; answers how many.
uint64_t prune(const fs::path& folder, std::chrono::system_clock::time_point now) {
    const auto cutoff = base::time_before(now, kUnrecoverableRetention);
    if (!cutoff) return 0;
    uint64_t pruned = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (base::remove_if_modified_before(it->path(), *cutoff)) ++pruned;
    return pruned;
}

}  // namespace

base::Status preserve_unrecoverable_sck_orphan(const fs::path& data_dir, const fs::path& movie, uint64_t size_bytes,
                                               base::json::u128 started_at_ms,
                                               const std::optional<std::string>& draft_share_id) {
    fs::path target;
    if (auto moved = move_into(data_dir / "recordings" / kUnrecoverableFolder, movie, target); !moved) return moved;
    // The retention counts from the set-aside, not from the movie's last write: a movie
    // recorded long before the recovery must outlive the notice that names it.
    const auto now = environment().clock->wall();
    std::error_code ignored;
    fs::last_write_time(target, std::chrono::file_clock::from_sys(now), ignored);
    const uint64_t pruned = prune(target.parent_path(), now);
    telemetry::report_message("sck_orphan_unrecoverable", telemetry::Level::Warning,
                              "preserved unreadable ScreenCaptureKit orphan (size_bytes=" +
                                  std::to_string(size_bytes) + ", pruned=" + std::to_string(pruned) + ")");
    write_unrecoverable_notice(data_dir, base::utf8::lossy_path(target), started_at_ms, draft_share_id);
    return {};
}

}  // namespace video::macos
