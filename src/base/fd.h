// An owned file descriptor, closed once.
#pragma once

#include <unistd.h>

#include <utility>

#include <cerrno>

#include "base/result.h"

namespace base {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Linux closes the descriptor even when close fails with EINTR: never retry.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Hands the descriptor over to a new owner.
    int release() { return std::exchange(fd_, -1); }
    // Closes now so the caller sees the error of the final close (a write-back failure).
    Status close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) return fail(last_os_error());
        return {};
    }

private:
    int fd_ = -1;
};

}  // namespace base
