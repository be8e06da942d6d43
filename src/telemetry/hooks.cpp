/*
 * Wires the process-wide failure paths into panic.log, standard error and the crash client. The
 * panic hook logs and then chains to the hook it replaced. The terminate handler classifies the
 * exception in flight, logs it, captures it as a crash, flushes for up to 2 s and aborts. The
 * platform-error preprocessor logs and then calls the preprocessor it displaced, which is kept in
 * PREV_PLATFORM_ERROR_PREPROCESSOR. All error reports go through log_error and an ErrorView.
 */
#include "telemetry/hooks.h"

#include <cxxabi.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <typeinfo>

#include "base/panic.h"
#include "telemetry/panic_log.h"
#include "telemetry/stack.h"
#include "telemetry/stderr_log.h"
#include "telemetry/telemetry.h"

namespace telemetry {

std::atomic<base::PlatformErrorPreprocessor> PREV_PLATFORM_ERROR_PREPROCESSOR{nullptr};

namespace {

// Writes until everything is out, retrying after EINTR and resuming after partial writes. Any
// other error, or a write of zero bytes, gives up quietly.
void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void on_terminate() noexcept {
    // When terminate runs with no active exception, this is none: log_error writes nothing and the
    // default message below is kept.
    const auto error = classify_current_exception();
    log_error(kUncaughtOrigin, error);
    std::string message = "terminate called without an active exception";
    if (error && error->is_exception)
        message = "uncaught exception " + error->type_name.value_or("<unknown>") + ": " + error->reason.value_or("");
    else if (error)
        message = "uncaught throw of class " + error->type_name.value_or("<unknown>");
    // Prefers the stack captured while the exception was being classified; a fresh capture is
    // taken only when there is none.
    capture_crash(message, error && error->stack ? *error->stack : capture_stack(kMaxStackLines, 1));
    // Gives the queued crash event up to 2 s to be posted before the process ends.
    flush(std::chrono::seconds(2));
    (void)keep_held_stderr();
    // The abort below is this report's own end, not a second crash to log.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void preprocess(const base::PlatformError& error) {
    log_error(kPreprocessorOrigin, platform_error_view(error));
    // The acquire load pairs with the release store made at installation, so the chained
    // preprocessor is seen fully set. It is called only after our own log line is written.
    if (auto previous = PREV_PLATFORM_ERROR_PREPROCESSOR.load(std::memory_order_acquire)) previous(error);
}

}  // namespace

void install_panic_logger() {
    // The hook that was installed before is moved into the new lambda and called after the log
    // line and the echo.
    auto previous = base::take_panic_hook();
    base::set_panic_hook([previous](const base::PanicInfo& info) {
        append_to_panic_log(format_panic_entry(info, unix_seconds_now()));
        // The log is where standard error goes now; whoever started the program sees why it ended.
        echo_to_inherited_stderr("mivor: " + info.message + "\n");
        previous(info);
        // A start that fails before the process knew whether it is the running instance is logged.
        (void)keep_held_stderr();
    });
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

void install_platform_error_preprocessor() {
    // The check that previous differs from preprocess keeps a second installation from storing
    // ours as the one to chain to, which would make preprocess call itself without end.
    if (auto previous = base::set_platform_error_preprocessor(preprocess); previous && previous != preprocess)
        PREV_PLATFORM_ERROR_PREPROCESSOR.store(previous, std::memory_order_release);
}

void log_error(std::string_view origin, const std::optional<ErrorView>& error) {
    if (!error) return;
    append_to_panic_log(format_error_entry(origin, *error, unix_seconds_now()));
    write_stderr(format_error_echo(origin, *error));
}

std::optional<ErrorView> classify_current_exception() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return std::nullopt;
    ErrorView view;
    // The type name comes from the C++ ABI, so even a thrown int or a plain class gets a demangled
    // name.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) view.type_name = demangle(type->name());
    try {
        // Rethrowing the current exception is the only way to learn whether it is a
        // std::exception; anything else falls to catch (...) and is marked as not an exception.
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        view.reason = e.what();
    } catch (...) {
        view.is_exception = false;
    }
    view.stack = capture_stack(kMaxStackLines, 2);
    return view;
}

ErrorView platform_error_view(const base::PlatformError& error) {
    // The error's domain takes the type-name slot and its message the reason, so platform errors
    // print as "name=<domain> reason=<message>".
    return ErrorView{true, error.domain, error.message, capture_stack(kMaxStackLines, 2)};
}

}  // namespace telemetry
