/*
 * Serves the target listings. list_windows and list_monitors read the cache through current and
 * fall back to fetch_capture_targets, which queries, filters and stores. The no-argument forms
 * bind the process-wide cache to the platform query. The cache keeps one timestamped copy under a
 * mutex, and each caller that finds it stale runs its own query.
 */
#include "capture/macos/target_listing.h"

namespace capture::macos {

namespace {

const ContentQuery& platform_query() {
    // The query object is built once and shared; the lambda calls the platform on each invocation,
    // so nothing is cached at this level.
    static const ContentQuery query = [] { return platform::capture::shareable_content(); };
    return query;
}

// The cached lists when fresh, else fetched ones.
CaptureResult<CaptureTargets> current(CaptureTargetsCache& cache, const ContentQuery& query) {
    if (auto cached = cache.fresh()) return std::move(*cached);
    return fetch_capture_targets(cache, query);
}

}  // namespace

std::optional<CaptureTargets> CaptureTargetsCache::fresh() const {
    std::lock_guard lock(mutex_);
    // Example: lists stored at t = 10 s are returned by a read at 11.9 s, while a read at 12.0 s
    // gets none.
    if (!stored_ || clock_.monotonic() - stored_->at >= kFreshFor) return std::nullopt;
    return stored_->targets;
}

void CaptureTargetsCache::store(const CaptureTargets& targets) {
    // The time is read before the lock is taken, so the lock covers only the assignment.
    const auto now = clock_.monotonic();
    std::lock_guard lock(mutex_);
    stored_ = Stored{targets, now};
}

void CaptureTargetsCache::clear() {
    std::lock_guard lock(mutex_);
    stored_.reset();
}

CaptureTargetsCache& capture_targets_cache() {
    static CaptureTargetsCache cache(base::system_clock());
    return cache;
}

CaptureResult<CaptureTargets> fetch_capture_targets(CaptureTargetsCache& cache,
                                                    const ContentQuery& query) {
    auto content = query();
    if (!content) return std::unexpected(classify_sck_err("SCShareableContent", content.error()));
    CaptureTargets targets = capture_targets(*content);
    cache.store(targets);
    return targets;
}

CaptureResult<std::vector<WindowInfo>> list_windows(CaptureTargetsCache& cache,
                                                    const ContentQuery& query) {
    auto targets = current(cache, query);
    if (!targets) return std::unexpected(targets.error());
    // The lists are moved out of the caller's own copy, so the cached lists stay intact.
    return std::move(targets->windows);
}

CaptureResult<std::vector<MonitorInfo>> list_monitors(CaptureTargetsCache& cache,
                                                      const ContentQuery& query) {
    auto targets = current(cache, query);
    if (!targets) return std::unexpected(targets.error());
    return std::move(targets->monitors);
}

CaptureResult<CaptureTargets> fetch_capture_targets() {
    return fetch_capture_targets(capture_targets_cache(), platform_query());
}

std::optional<CaptureTargets> cached_capture_targets() { return capture_targets_cache().fresh(); }

void clear_capture_targets_cache() { capture_targets_cache().clear(); }

CaptureResult<std::vector<WindowInfo>> list_windows() {
    return list_windows(capture_targets_cache(), platform_query());
}

CaptureResult<std::vector<MonitorInfo>> list_monitors() {
    return list_monitors(capture_targets_cache(), platform_query());
}

}  // namespace capture::macos
