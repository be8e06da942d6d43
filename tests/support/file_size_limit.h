// Lowers this process's file-size limit for the life of a scope, with SIGXFSZ ignored, so a write
// past the limit fails with EFBIG ("File too large") the way one on a full disk fails with ENOSPC.
// The limit is the whole process's: every file written in the scope is held to it.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testing_support {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;  // only the soft limit: raised back at the end of the scope
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

}  // namespace testing_support
