/*
 * Stores each report in one of three vectors under a single mutex. Each accessor returns a copy of
 * its list, taken under that lock, so a test can read while other threads keep reporting.
 */
#include "telemetry/recording_client.h"

namespace telemetry {

void RecordingClient::capture_message(std::string_view code, Level level, std::string_view message) {
    std::lock_guard lock(mutex_);
    messages_.push_back({std::string(code), level, std::string(message)});
}

void RecordingClient::add_breadcrumb(std::string_view category, Level level, std::string_view message) {
    std::lock_guard lock(mutex_);
    breadcrumbs_.push_back({std::string(category), level, std::string(message)});
}

void RecordingClient::capture_plain(Level level, std::string_view message) {
    std::lock_guard lock(mutex_);
    // Plain captures carry no code, so the first field is left empty, and a test compares against
    // an Entry with "" there.
    plain_.push_back({"", level, std::string(message)});
}

std::vector<RecordingClient::Entry> RecordingClient::plain_messages() const {
    std::lock_guard lock(mutex_);
    return plain_;
}

std::vector<RecordingClient::Entry> RecordingClient::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<RecordingClient::Entry> RecordingClient::breadcrumbs() const {
    std::lock_guard lock(mutex_);
    return breadcrumbs_;
}

}  // namespace telemetry
