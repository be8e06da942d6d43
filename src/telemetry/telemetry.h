// The one way every part of the program reports to crash telemetry. Until a
// crash-report client is bound (the validator never binds one) every call is a
// no-op. Thread-safe: any thread may report.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

// The crash-report client's severity scale; the program uses Info, Warning and Error.
enum class Level : int { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

// "debug", "info", "warning", "error", "fatal".
std::string_view level_name(Level level);

// What the program needs of a crash-report client.
class Client {
public:
    virtual ~Client() = default;
    // A message carrying the scope tag "failure" = code on that message alone.
    virtual void capture_message(std::string_view code, Level level, std::string_view message) = 0;
    virtual void add_breadcrumb(std::string_view category, Level level, std::string_view message) = 0;
    // A message with the client's scope as it is, no "failure" tag.
    virtual void capture_plain(Level, std::string_view) {}
    // A crash at level fatal with the stack of the crashing thread (frames innermost first).
    virtual void capture_crash(std::string_view, const std::vector<std::string>&) {}
    // Waits until everything captured so far has been sent or dropped; false on time-out.
    virtual bool flush(std::chrono::milliseconds) { return true; }
};

// Binds the process's client; nullptr unbinds. Answers the one it replaced.
std::shared_ptr<Client> bind_client(std::shared_ptr<Client> client);

void report_message(std::string_view code, Level level, std::string_view message);
void breadcrumb(std::string_view category, Level level, std::string_view message);
// The client's plain capture (no "failure" tag): the smoke receipt's failure, for one.
void capture_plain(Level level, std::string_view message);
void capture_crash(std::string_view message, const std::vector<std::string>& stack);
// Before a granted exit: gives the bound client up to `timeout` to send what it holds.
bool flush(std::chrono::milliseconds timeout);

}  // namespace telemetry
