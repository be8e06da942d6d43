// A client that keeps what was reported, for tests and diagnostics.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "telemetry/telemetry.h"

namespace telemetry {

// Overrides neither capture_crash nor flush, so crashes are dropped by the base class and flush
// answers true at once.
class RecordingClient final : public Client {
public:
    struct Entry {
        std::string code_or_category;
        Level level;
        std::string message;
        // Defaulted equality compares all three fields, so tests can match whole lists with ==.
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    void capture_message(std::string_view code, Level level, std::string_view message) override;
    void add_breadcrumb(std::string_view category, Level level, std::string_view message) override;
    // Kept with an empty code.
    void capture_plain(Level level, std::string_view message) override;

    std::vector<Entry> messages() const;
    std::vector<Entry> plain_messages() const;
    std::vector<Entry> breadcrumbs() const;

private:
    // It is mutable so the const accessors can lock it, and it guards all three vectors.
    mutable std::mutex mutex_;
    std::vector<Entry> messages_;
    std::vector<Entry> breadcrumbs_;
    std::vector<Entry> plain_;
};

}  // namespace telemetry
