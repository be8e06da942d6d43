// The one way every part of the program reports to crash telemetry. Until a
// crash-report client is bound (the validator never binds one) every call is a
// no-op. Thread-safe: any thread may report.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace telemetry {

// The crash-report client's severity scale; the program uses Info, Warning and Error.
enum class Level : int { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

// What the program needs of a crash-report client.
class Client {
public:
    virtual ~Client() = default;
    // A message carrying the scope tag "failure" = code on that message alone.
    virtual void capture_message(std::string_view code, Level level, std::string_view message) = 0;
    virtual void add_breadcrumb(std::string_view category, Level level, std::string_view message) = 0;
};

// Binds the process's client; nullptr unbinds. Answers the one it replaced.
std::shared_ptr<Client> bind_client(std::shared_ptr<Client> client);

void report_message(std::string_view code, Level level, std::string_view message);
void breadcrumb(std::string_view category, Level level, std::string_view message);

}  // namespace telemetry
