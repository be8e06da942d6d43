/*
 * Holds the process's one bound Client in a function-local shared_ptr guarded by client_mutex.
 * bind_client swaps that pointer, and each reporting function copies it out through current() and
 * calls the client after the lock is released. A slow client therefore never blocks binding, and
 * an unbind during a report keeps the copied client alive until that call returns. With nothing
 * bound every call does nothing and flush answers true.
 */
#include "telemetry/telemetry.h"

#include <mutex>
#include <utility>

namespace telemetry {
namespace {

std::mutex client_mutex;
std::shared_ptr<Client>& client_slot() {
    static std::shared_ptr<Client> client;
    return client;
}

// A snapshot of the bound client; reporting happens outside the lock.
std::shared_ptr<Client> current() {
    std::lock_guard lock(client_mutex);
    return client_slot();
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warning: return "warning";
        case Level::Error: return "error";
        case Level::Fatal: return "fatal";
    }
    // Reached only for a value outside the enumerators, such as one cast from an int, which falls
    // back to "error".
    return "error";
}

std::shared_ptr<Client> bind_client(std::shared_ptr<Client> client) {
    std::lock_guard lock(client_mutex);
    return std::exchange(client_slot(), std::move(client));
}

void report_message(std::string_view code, Level level, std::string_view message) {
    if (auto client = current()) client->capture_message(code, level, message);
}

void breadcrumb(std::string_view category, Level level, std::string_view message) {
    if (auto client = current()) client->add_breadcrumb(category, level, message);
}

void capture_plain(Level level, std::string_view message) {
    if (auto client = current()) client->capture_plain(level, message);
}

void capture_crash(std::string_view message, const std::vector<std::string>& stack) {
    if (auto client = current()) client->capture_crash(message, stack);
}

bool flush(std::chrono::milliseconds timeout) {
    if (auto client = current()) return client->flush(timeout);
    return true;
}

}  // namespace telemetry
