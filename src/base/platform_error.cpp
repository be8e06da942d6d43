/*
 * Routes framework errors to a preprocessor that is swapped atomically. report_platform_error
 * checks one process-wide rate limit before calling it. When that limit admits an error after
 * dropping some, the preprocessor first gets a count of the dropped ones.
 */
#include "base/platform_error.h"

#include <atomic>
#include <utility>

namespace base {
namespace {

std::atomic<PlatformErrorPreprocessor> installed{nullptr};

RateLimit& process_limit() {
    static RateLimit limit(kPlatformErrorBurst, kPlatformErrorWindow);
    return limit;
}

}  // namespace

PlatformErrorPreprocessor set_platform_error_preprocessor(PlatformErrorPreprocessor preprocessor) {
    return installed.exchange(preprocessor, std::memory_order_acq_rel);
}

RateLimit::Verdict RateLimit::admit(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    // A window opens at the first event after the last one expired; with burst 20 and 60 s, a 21st
    // event inside the minute is only counted.
    if (!opened_ || now - *opened_ >= window_) {
        opened_ = now;
        admitted_ = 0;
    }
    if (admitted_ >= burst_) {
        ++suppressed_;
        return {};
    }
    ++admitted_;
    return {.admitted = true, .suppressed_before = std::exchange(suppressed_, 0)};
}

bool report_platform_error(const PlatformError& error) {
    auto preprocessor = installed.load(std::memory_order_acquire);
    if (!preprocessor) return false;
    const auto verdict = process_limit().admit(std::chrono::steady_clock::now());
    if (!verdict.admitted) return true;
    if (verdict.suppressed_before > 0)
        preprocessor({"mivor", std::to_string(verdict.suppressed_before) + " platform errors suppressed"});
    preprocessor(error);
    return true;
}

}  // namespace base
