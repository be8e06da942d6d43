// Logs and crash reporting of the desktop program, started before anything else it does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/transport.h"
#include "telemetry/crash_client.h"

namespace telemetry {

struct ProgramSettings {
    // The build's DSN (build_dsn()); empty or invalid: no crash reports, and nothing said.
    std::string_view dsn;
    // The transport events go through (the program binds libcurl's).
    std::shared_ptr<platform::http::Agent> agent;
    // Value of the "process" tag that tells the native side's reports apart.
    std::string process = "native";
    // The desktop program: standard error is held until the process knows it is the running
    // instance (keep_held_stderr, stderr_log.h), so that a later launch's lines never reach the
    // running one's log. Otherwise it goes into stderr.log at once.
    bool hold_stderr = false;
    // Tests only: post to http://127.0.0.1:<port> in place of the DSN's https host.
    std::optional<std::string> loopback_origin;
};

// Held by the program's entry for the life of the process: keeps the crash-report client alive
// and, when dropped, gives it up to 2 s to send what it holds.
class ProgramTelemetry {
public:
    ProgramTelemetry() = default;
    explicit ProgramTelemetry(std::shared_ptr<CrashClient> client) : client_(std::move(client)) {}
    ProgramTelemetry(ProgramTelemetry&&) = default;
    ProgramTelemetry& operator=(ProgramTelemetry&&) = default;
    ~ProgramTelemetry();

    // Null when crash reporting is off.
    const std::shared_ptr<CrashClient>& client() const { return client_; }

private:
    std::shared_ptr<CrashClient> client_;
};

// In this order: standard error into stderr.log with its banner (or held, see hold_stderr); the crash-report client started
// and bound, with its panic capture; the panic logger over it; the terminate handler; the
// platform-error preprocessor; the fatal-signal line; the scope tags "process" and "os".
// Call once, first thing in the program, before any other thread exists.
[[nodiscard]] ProgramTelemetry start_for_program(ProgramSettings settings);

}  // namespace telemetry
