// Starts the program's telemetry the way mivor does, then ends the way the first argument says,
// so tests can look at panic.log, stderr.log and the events a loopback receiver got.
//   telemetry-crash panic|uncaught|non-exception|abort|engine-segv|platform-error|glib-error|report
//                   |quiet|gtk-critical|x-error|setup-fails
// glib-error: a fatal GLib error (g_error), as the web engine raises when a helper process dies
// at its start.
// engine-segv: a SIGSEGV handler installed after the program's own passes the signal on to it
// as a plain function call, as the web engine's JavaScript runtime does, then SIGSEGV is sent.
// The last three meet real parts (they need a display): a GTK critical logged through GLib, an
// unchecked failing X request, and an application whose setup hook fails.
// TELEMETRY_TEST_ORIGIN: the receiver's http://127.0.0.1:<port>; without it crash reporting is
// started with an empty DSN (off).
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/panic.h"
#include "base/platform_error.h"
#include "platform/diagnostics/glib_log_writer.h"
#include "platform/shell/shell.h"
#include "platform/x11/connection.h"
#include "platform/http/transport.h"
#include "telemetry/program.h"
// Last: Xlib's macros clash with the project's names.
#include "platform/x11/xlib.h"

namespace {

// A test value: the receiver ignores the host and checks the key and project.
constexpr const char* kTestDsn = "https://0123456789abcdef0123456789abcdef@crash.invalid/4500000000000001";

// Installed before the program's own, so the chain to it can be seen in stderr.log.
void earlier_preprocessor(const base::PlatformError& error) {
    std::fprintf(stderr, "[test] earlier preprocessor saw %s\n", error.domain.c_str());
}

struct sigaction earlier_segv_action {};

// Owns none of the signals it sees: hands each to the handler it replaced and returns.
void engine_segv_handler(int signal, siginfo_t* info, void* context) {
    if (earlier_segv_action.sa_flags & SA_SIGINFO)
        earlier_segv_action.sa_sigaction(signal, info, context);
    else if (earlier_segv_action.sa_handler != SIG_DFL && earlier_segv_action.sa_handler != SIG_IGN)
        earlier_segv_action.sa_handler(signal);
}

void install_engine_segv_handler() {
    struct sigaction action {};
    action.sa_sigaction = engine_segv_handler;
    action.sa_flags = SA_SIGINFO;  // no SA_NODEFER: SIGSEGV stays blocked while it runs
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &earlier_segv_action);
}

[[gnu::noinline]] void throw_runtime_error() { throw std::runtime_error("the test throws"); }

// GTK checks its arguments and logs a critical for a null widget: `count` of them.
void gtk_criticals(int count) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    for (int i = 0; i < count; ++i) gtk_widget_show(nullptr);
}

// Maps a window that does not exist, outside any trap, and waits for the server's answer.
void failing_x_request() {
    auto connection = platform::x11::Connection::open();
    if (!connection) return;
    XMapWindow(connection->display(), 0x3fffff1);
    XSync(connection->display(), False);
}

[[noreturn]] void run_failing_setup() {
    platform::shell::ShellConfig config;
    config.application_id = "com.tarnwick.mivor.SetupFails";
    config.unique = false;
    platform::shell::Builder builder(std::move(config));
    builder.setup([](platform::shell::App&) -> base::Status { return base::fail("build tray: no tray today"); });
    auto application = builder.build();
    if (!application) std::exit(3);
    application->run();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "quiet";
    const char* origin = std::getenv("TELEMETRY_TEST_ORIGIN");
    if (mode == "platform-error") base::set_platform_error_preprocessor(earlier_preprocessor);
    auto guard = telemetry::start_for_program(
        {.dsn = origin ? kTestDsn : "",
         .agent = platform::http::make_curl_agent(),
         .loopback_origin = origin ? std::optional<std::string>(origin) : std::nullopt});
    platform::diagnostics::install_glib_log_writer();  // as mivor does, right after telemetry
    telemetry::breadcrumb("test", telemetry::Level::Info, "before " + mode);
    std::fprintf(stderr, "[test] about to %s\n", mode.c_str());
    if (mode == "panic") base::panic("the test panics");
    if (mode == "uncaught") throw_runtime_error();
    if (mode == "non-exception") throw 42;
    if (mode == "abort") std::abort();
    if (mode == "engine-segv") {
        install_engine_segv_handler();
        kill(getpid(), SIGSEGV);
        // A handler that lets the signal go on ends the process; one that loops keeps it here.
        for (;;) pause();
    }
    if (mode == "platform-error") base::report_platform_error({"GLib-GIO", "the test's error"});
    if (mode == "glib-error") g_error("the test's fatal error");
    if (mode == "gtk-critical") gtk_criticals(argc > 2 ? std::atoi(argv[2]) : 1);
    if (mode == "x-error") failing_x_request();
    if (mode == "setup-fails") run_failing_setup();
    if (mode == "report") {
        telemetry::report_message("test_failure", telemetry::Level::Error, "first");
        telemetry::capture_plain(telemetry::Level::Error, "second");
    }
    return 0;
}
