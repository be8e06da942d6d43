#include "base/platform_error.h"

#include <atomic>

namespace base {
namespace {

std::atomic<PlatformErrorPreprocessor> installed{nullptr};

}  // namespace

PlatformErrorPreprocessor set_platform_error_preprocessor(PlatformErrorPreprocessor preprocessor) {
    return installed.exchange(preprocessor, std::memory_order_acq_rel);
}

void report_platform_error(const PlatformError& error) {
    if (auto preprocessor = installed.load(std::memory_order_acquire)) preprocessor(error);
}

}  // namespace base
