// The one place where platform code hands over an error raised by a framework (a GError, an X
// error, a toolkit warning that aborts nothing). The process may install a preprocessor that sees
// every such error on the raising thread before the platform code goes on; telemetry installs one
// that writes it to panic.log and standard error. Nothing is installed by default.
#pragma once

#include <optional>
#include <string>

namespace base {

struct PlatformError {
    std::string domain;                 // the framework's name for the error's kind
    std::optional<std::string> message; // none when the framework gave no text
};

// A preprocessor runs on the raising thread, from inside framework code that cannot unwind: it
// must not throw and must do little (format, one append, one write).
using PlatformErrorPreprocessor = void (*)(const PlatformError& error);

// Installs a preprocessor (nullptr removes it) and answers the one it replaced. Thread-safe.
PlatformErrorPreprocessor set_platform_error_preprocessor(PlatformErrorPreprocessor preprocessor);

// Hands an error to the installed preprocessor, if any. Thread-safe; called by platform code.
void report_platform_error(const PlatformError& error);

}  // namespace base
