// Listing the capture targets: one query of the platform's shareable content, filtered, and
// kept for 2 seconds in a process-wide cache so that the window picker, the region and monitor
// overlays and the recorder, which list targets in quick succession, share one query.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "capture/macos/capture_error.h"
#include "capture/macos/targets.h"
#include "platform/capture/shareable_content.h"

namespace capture::macos {

// The last listing and when it was made. Thread-safe; the lock is held only to copy in or out.
class CaptureTargetsCache {
public:
    static constexpr std::chrono::seconds kFreshFor{2};

    explicit CaptureTargetsCache(const base::Clock& clock) : clock_(clock) {}

    // Copies of the stored lists while they are younger than 2 s; reading does not renew them.
    std::optional<CaptureTargets> fresh() const;
    void store(const CaptureTargets& targets);
    void clear();

private:
    struct Stored {
        CaptureTargets targets;
        std::chrono::steady_clock::time_point at;
    };
    const base::Clock& clock_;
    mutable std::mutex mutex_;
    std::optional<Stored> stored_;
};

// The process-wide cache (on the system clock).
CaptureTargetsCache& capture_targets_cache();

// Where the desktop's displays and windows come from: platform::capture::shareable_content,
// or a stand-in in tests.
using ContentQuery = std::function<base::Result<platform::capture::ShareableContent>()>;

// One query, filtered, stored in the cache. A failed query leaves the cache as it was and is
// classified with the context "SCShareableContent".
CaptureResult<CaptureTargets> fetch_capture_targets(CaptureTargetsCache& cache,
                                                    const ContentQuery& query);
// The cached lists when fresh, else a fetch.
CaptureResult<std::vector<WindowInfo>> list_windows(CaptureTargetsCache& cache,
                                                    const ContentQuery& query);
CaptureResult<std::vector<MonitorInfo>> list_monitors(CaptureTargetsCache& cache,
                                                      const ContentQuery& query);

// The same on the process-wide cache and the platform. Thread-safe; they block while the X
// server answers.
CaptureResult<CaptureTargets> fetch_capture_targets();
std::optional<CaptureTargets> cached_capture_targets();
void clear_capture_targets_cache();
CaptureResult<std::vector<WindowInfo>> list_windows();
CaptureResult<std::vector<MonitorInfo>> list_monitors();

}  // namespace capture::macos
