#include "base/result.h"

#include <cerrno>
#include <cstring>

namespace base {

std::string os_error(int err) {
    char buf[256];
    // GNU strerror_r answers a pointer that may or may not be buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(err) + ")";
}

std::string last_os_error() { return os_error(errno); }

std::string os_error(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return os_error(code.value());
    return code.message();
}

}  // namespace base
