// The one place where platform code hands over an error raised by a framework (a GError, an X
// error, a toolkit warning that aborts nothing). The process may install a preprocessor that sees
// every such error on the raising thread before the platform code goes on; telemetry installs one
// that writes it to panic.log and standard error. Nothing is installed by default.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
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

// Lets at most `burst` events through in each `window`-long stretch (the first admitted event
// opens one); the rest are counted, and the count is handed to the first event admitted after
// them. Thread-safe.
class RateLimit {
public:
    RateLimit(int burst, std::chrono::steady_clock::duration window) : burst_(burst), window_(window) {}
    struct Verdict {
        bool admitted = false;
        uint64_t suppressed_before = 0;  // dropped since the last admitted event; 0 unless admitted
    };
    Verdict admit(std::chrono::steady_clock::time_point now);

private:
    std::mutex mutex_;
    const int burst_;
    const std::chrono::steady_clock::duration window_;
    std::optional<std::chrono::steady_clock::time_point> opened_;
    int admitted_ = 0;
    uint64_t suppressed_ = 0;
};

// How many platform errors reach the preprocessor: a storm of warnings (a widget warning on every
// frame, an X error per request) would otherwise cost a stack trace and a log append each time.
inline constexpr int kPlatformErrorBurst = 20;
inline constexpr std::chrono::seconds kPlatformErrorWindow{60};

// Hands an error to the installed preprocessor, at most kPlatformErrorBurst per
// kPlatformErrorWindow; after dropped ones, the next one admitted is preceded by the error
// {"mivor", "<n> platform errors suppressed"}. Answers false when no preprocessor is installed
// (the caller may print the error its own way), true when one took or the limit dropped it.
// Thread-safe; called by platform code.
bool report_platform_error(const PlatformError& error);

}  // namespace base
