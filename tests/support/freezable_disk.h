// A small disk of its own for one test (an ext4 image on a loop device, mounted in a temporary
// folder) that the test can freeze: while it is frozen, every write to it waits in the kernel as
// on a stalled disk, and goes on when it is thawed. Root's: `available` says why not otherwise.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/temp_dir.h"

namespace testing_support {

class FreezableDisk {
public:
    explicit FreezableDisk(const std::string& size = "64M") {
        if (::geteuid() != 0) {
            why_not_ = "a disk of the test's own is mounted by root";
            return;
        }
        const auto image = dir_ / "disk.img";
        std::filesystem::create_directory(mount_point());
        for (const auto& step : {std::vector<std::string>{"truncate", "-s", size, image.string()},
                                 std::vector<std::string>{"mkfs.ext4", "-q", "-F", image.string()},
                                 std::vector<std::string>{"mount", "-o", "loop", image.string(), mount_point().string()}}) {
            why_not_ = run(step);
            if (!why_not_.empty()) return;
        }
        mounted_ = true;
        folder_ = ::open(mount_point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~FreezableDisk() {
        thaw();
        if (folder_ >= 0) ::close(folder_);
        if (mounted_ && !run({"umount", mount_point().string()}).empty())
            (void)run({"umount", "-l", mount_point().string()});
    }
    FreezableDisk(const FreezableDisk&) = delete;
    FreezableDisk& operator=(const FreezableDisk&) = delete;

    bool available() const { return mounted_ && folder_ >= 0; }
    const std::string& why_not() const { return why_not_; }
    std::filesystem::path path() const { return mount_point(); }

    // Writes wait from now on (the disk is synced first).
    bool freeze() {
        frozen_ = ::ioctl(folder_, FIFREEZE, 0) == 0;
        return frozen_;
    }
    void thaw() {
        if (frozen_) ::ioctl(folder_, FITHAW, 0);
        frozen_ = false;
    }

private:
    std::filesystem::path mount_point() const { return dir_ / "disk"; }

    // The command's failure, empty when it ran well.
    static std::string run(std::vector<std::string> words) {
        base::Command command{.program = words.front(), .args = {words.begin() + 1, words.end()}};
        command.timeout = std::chrono::minutes(1);
        auto ran = base::run(command);
        if (!ran) return words.front() + ": " + ran.error();
        if (!ran->success()) return words.front() + ": " + ran->status_text() + ": " + ran->stderr_bytes;
        return {};
    }

    testing_media::TempDir dir_;
    std::string why_not_;
    bool mounted_ = false;
    bool frozen_ = false;
    int folder_ = -1;
};

}  // namespace testing_support
