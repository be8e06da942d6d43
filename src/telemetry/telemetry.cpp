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

}  // namespace telemetry
