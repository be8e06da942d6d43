// The process-wide hooks that put panics and errors into panic.log and the crash report:
// the panic logger, the terminate handler (uncaught exceptions) and the platform-error
// preprocessor. Installed once at start-up by start_for_program.
#pragma once

#include <atomic>
#include <exception>
#include <optional>
#include <string_view>

#include "base/platform_error.h"
#include "telemetry/format.h"

namespace telemetry {

// The platform-error preprocessor that was installed before ours (null when none); ours calls
// it after logging. Written once at installation with release ordering, read with acquire.
extern std::atomic<base::PlatformErrorPreprocessor> PREV_PLATFORM_ERROR_PREPROCESSOR;

// Replaces the panic hook with one that appends the panic line to panic.log and then calls the
// hook it replaced.
void install_panic_logger();

// Replaces (does not chain) the terminate handler: an uncaught exception is logged with origin
// kUncaughtOrigin, captured at level fatal with its stack and sent (up to 2 s), then the process
// aborts as it would have.
void install_terminate_handler();

// Installs our preprocessor for platform errors, keeping the previous one to chain to.
void install_platform_error_preprocessor();

// Appends the report of an error to panic.log and echoes it to standard error; nothing for none.
void log_error(std::string_view origin, const std::optional<ErrorView>& error);

// The exception being handled now in the neutral view: its demangled type, what() for a
// std::exception, and up to 40 frames of the calling thread's stack. None when no exception is
// being handled.
std::optional<ErrorView> classify_current_exception();

// The neutral view of one platform error, with the calling thread's stack.
ErrorView platform_error_view(const base::PlatformError& error);

}  // namespace telemetry
