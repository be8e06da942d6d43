// The texts of panic.log and of the standard-error echoes, as pure functions of what happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/panic.h"

namespace telemetry {

// At most this many stack entries of an error are looked at; empty ones are skipped but counted.
inline constexpr std::size_t kMaxStackLines = 40;

// Origins of an error report: the terminate handler, and the platform-error preprocessor.
inline constexpr std::string_view kUncaughtOrigin = "std::exception(uncaught)";
inline constexpr std::string_view kPreprocessorOrigin = "platform-error(preprocessor)";

// A thrown object or a platform error in the neutral shape the formatter takes.
struct ErrorView {
    // False: a thrown object that is not a std::exception; only `type_name` is shown.
    bool is_exception = true;
    std::optional<std::string> type_name;  // demangled class or error domain; none: "<unknown>"
    std::optional<std::string> reason;     // what() or the error's text; none: empty
    std::optional<std::vector<std::string>> stack;  // none: no stack lines at all
};

// "[" time "] v0.0.673 panic at " file ":" line ":" column ": " message
std::string format_panic_entry(const base::PanicInfo& info, int64_t unix_seconds);

// "[" time "] v0.0.673 " origin ": name=" type " reason=" reason, then "\n    " and each non-empty
// entry among the first 40 of the stack; for a thrown non-exception:
// "[" time "] v0.0.673 " origin ": non-std::exception throw of class " type.
std::string format_error_entry(std::string_view origin, const ErrorView& error, int64_t unix_seconds);

// The same report for standard error: "mivor " origin ": …" without time and version, with a
// final newline.
std::string format_error_echo(std::string_view origin, const ErrorView& error);

// Whole seconds since 1970 now; 0 when the clock is earlier.
int64_t unix_seconds_now();

}  // namespace telemetry
