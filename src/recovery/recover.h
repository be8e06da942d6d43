// Orphan recovery: one scan of a data directory for recordings whose process ended without
// stopping them, shared by everyone who asks for the same directory while it runs.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "video/recovery_info.h"

namespace recovery {

// A recovered recording, nothing to recover, or an error text.
using Outcome = base::Result<std::optional<video::RecoveryInfo>>;
using Scan = std::function<Outcome(const std::filesystem::path& data_dir)>;

// One scan shared by the callers that asked while it ran; the slot is empty until it ends.
struct Flight {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Outcome> outcome;
};

// Running scans by canonical directory. Its lock is held only to look up, insert and remove.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::filesystem::path, std::shared_ptr<Flight>> flights;
};

extern Registry RECOVERY;

// Recovers the orphan of `data_dir`: the screen recording's breadcrumb first, the audio-only
// one only when that yields nothing; nothing at all while a recording is running. Callers for
// one directory (by any path) while a scan runs wait for that scan's outcome. Errors:
// "canonical recovery directory: " and why, the scan's own texts; a scan that throws answers
// "recording recovery task: task panicked: " and what it threw, and its followers
// "recording recovery task panicked". Thread-safe; blocks for as long as the scan runs.
Outcome recover_from_dir(const std::filesystem::path& data_dir);
// The same with another scan in place of the orphan scan (tests gate and break it).
Outcome recover_from_dir(const std::filesystem::path& data_dir, const Scan& scan);

// The orphan scan itself, without the sharing.
Outcome scan_orphans(const std::filesystem::path& data_dir);

}  // namespace recovery
