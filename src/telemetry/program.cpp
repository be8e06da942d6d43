#include "telemetry/program.h"

#include <chrono>

#include "app_context/app_context.h"
#include "telemetry/fatal_signals.h"
#include "telemetry/hooks.h"
#include "telemetry/log_dir.h"
#include "telemetry/stderr_log.h"

namespace telemetry {
namespace {

// A missing or bad DSN turns reporting off; the reason is not printed, since printing the
// setting would show the key.
std::shared_ptr<CrashClient> start_client(const ProgramSettings& settings) {
    if (settings.dsn.empty()) return nullptr;
    auto dsn = parse_dsn(settings.dsn);
    if (!dsn) return nullptr;
    auto client = CrashClient::start(CrashClientOptions{.dsn = std::move(*dsn),
                                                        .release = app_context::kVersion,
                                                        .agent = settings.agent,
                                                        .loopback_origin = settings.loopback_origin});
    if (!client) return nullptr;
    bind_client(*client);
    CrashClient::install_panic_capture(*client);
    return std::move(*client);
}

}  // namespace

ProgramTelemetry::~ProgramTelemetry() {
    if (client_) client_->flush(std::chrono::seconds(2));
}

ProgramTelemetry start_for_program(ProgramSettings settings) {
    const auto log_dir = mivor_log_dir();
    if (log_dir) (void)(settings.hold_stderr ? hold_stderr_for(*log_dir) : redirect_stderr_to(*log_dir));
    auto client = start_client(settings);
    install_panic_logger();
    install_terminate_handler();
    install_platform_error_preprocessor();
    install_fatal_signal_log(log_dir);
    if (client) {
        client->set_tag("process", settings.process);
        client->set_tag("os", "linux");
    }
    // A fatal signal ends a run before anything can be sent: its report goes out now.
    if (const auto crash = log_dir ? take_pending_crash(*log_dir) : std::nullopt; crash && client)
        client->capture_crash("fatal signal " + crash->signal + " in the run at t=" +
                                  std::to_string(crash->unix_seconds),
                              crash->stack);
    return ProgramTelemetry(std::move(client));
}

}  // namespace telemetry
