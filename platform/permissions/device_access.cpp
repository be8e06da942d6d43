// Camera (V4L2 device nodes) and microphone (the audio server's sources) on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/audio/input_devices.h"
#include "platform/permissions/access.h"

namespace platform::permissions {

// Answers Usable at the first /dev entry named video* that opens read-write, and O_NONBLOCK keeps
// that open from waiting on the device. Only EACCES or EPERM counts as a refusal. Nodes that fail
// for any other reason leave the answer at Absent, and so does a /dev that cannot be listed,
// because the iterator then yields no entries.
DeviceAccess camera_access() {
    std::error_code error;
    bool refused = false;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        if (!entry.path().filename().string().starts_with("video")) continue;
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return DeviceAccess::Usable;
        }
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    return refused ? DeviceAccess::Refused : DeviceAccess::Absent;
}

// Any failure to list sources is reported as Refused rather than Absent. A reachable server with
// an empty list means Absent.
DeviceAccess microphone_access() {
    auto sources = platform::audio::input_sources();
    if (!sources) return DeviceAccess::Refused;
    return sources->sources.empty() ? DeviceAccess::Absent : DeviceAccess::Usable;
}

}  // namespace platform::permissions
