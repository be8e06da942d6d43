/*
 * Turns panics and errors into one-line-per-report texts. stamp adds the "[seconds] v<version> "
 * prefix, and describe builds the shared body, so a panic.log entry and its standard-error echo
 * always describe an error the same way.
 */
#include "telemetry/format.h"

#include <algorithm>
#include <chrono>

#include "app_context/app_context.h"
#include "base/log_text.h"

namespace telemetry {
namespace {

std::string stamp(int64_t unix_seconds) {
    return "[" + std::to_string(unix_seconds) + "] v" + app_context::kVersion + " ";
}

std::string describe(std::string_view origin, const ErrorView& error) {
    std::string text(origin);
    // Each piece is foreign text: only the stack's own line breaks may start a line.
    const std::string type = base::log_escaped(error.type_name.value_or("<unknown>"));
    // For a thrown object that is not a std::exception, only the escaped type is shown: no reason
    // and no stack lines.
    if (!error.is_exception) return text + ": non-std::exception throw of class " + type;
    text += ": name=" + type + " reason=" + base::log_escaped(error.reason.value_or(""));
    if (error.stack) {
        // Caps the number of entries looked at, not the number printed. If 5 of the first 40
        // entries are empty, 35 lines are shown and entry 41 is never reached.
        const std::size_t shown = std::min(error.stack->size(), kMaxStackLines);
        for (std::size_t i = 0; i < shown; ++i)
            if (!(*error.stack)[i].empty()) text += "\n    " + base::log_escaped((*error.stack)[i]);
    }
    return text;
}

}  // namespace

std::string format_panic_entry(const base::PanicInfo& info, int64_t unix_seconds) {
    // The panic message is escaped so that it cannot start a new log line; the file name is
    // written as it comes from the source location.
    return stamp(unix_seconds) + "panic at " + info.location.file_name() + ":" +
           std::to_string(info.location.line()) + ":" + std::to_string(info.location.column()) + ": " +
           base::log_escaped(info.message);
}

std::string format_error_entry(std::string_view origin, const ErrorView& error, int64_t unix_seconds) {
    return stamp(unix_seconds) + describe(origin, error);
}

std::string format_error_echo(std::string_view origin, const ErrorView& error) {
    return "mivor " + describe(origin, error) + "\n";
}

int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 yields 0 rather than a negative stamp.
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace telemetry
