// Failures are values: every operation that can fail answers a Result whose
// error is the human-readable text the caller, the front end or telemetry reads.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace base {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

// Concatenates the parts into one error text: fail("create recordings dir: ", cause).
template <class... Parts>
std::unexpected<std::string> fail(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    return std::unexpected(std::move(text));
}

// The system's text for an errno value, as users of this program read it:
// "No such file or directory (os error 2)".
std::string os_error(int err);
// os_error(errno), read at the call.
std::string last_os_error();
// The same form for a std::error_code of the system (the standard library's file operations);
// another category's code answers its own message.
std::string os_error(const std::error_code& code);

// Prefixes the error of a failed result with a short context; a success passes through.
template <class T>
Result<T> context(std::string_view prefix, Result<T> result) {
    if (!result) return std::unexpected(std::string(prefix) + result.error());
    return result;
}

}  // namespace base
