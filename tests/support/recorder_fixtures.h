// Fixtures for tests of the screen recorder: sleepers that shrink its waits, fake tools as
// shell scripts, and a telemetry client bound for the test's life.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "telemetry/recording_client.h"

namespace testing_recorder {

// Sleeps a fraction of what is asked: the recorder's 30 s and 10 s waits in tens of ms.
class ScaledSleeper final : public base::Sleeper {
public:
    explicit ScaledSleeper(int divisor) : divisor_(divisor) {}
    void sleep(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration / divisor_); }

private:
    int divisor_;
};

// Sleeps not at all and adds up what was asked.
class CountingSleeper final : public base::Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration) override {
        std::lock_guard lock(mutex_);
        total_ += duration;
        ++calls_;
    }
    std::chrono::nanoseconds total() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::chrono::nanoseconds total_{0};
    int calls_ = 0;
};

// The error of a failed result; "" for a success.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string() : result.error();
}

// An executable /bin/sh script at `path`; the answer is its path.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binds a recording telemetry client for its life.
class BoundTelemetry {
public:
    BoundTelemetry() : client_(std::make_shared<telemetry::RecordingClient>()) {
        previous_ = telemetry::bind_client(client_);
    }
    ~BoundTelemetry() { telemetry::bind_client(previous_); }
    const telemetry::RecordingClient& client() const { return *client_; }
    // The messages reported with this code.
    std::vector<telemetry::RecordingClient::Entry> with_code(const std::string& code) const {
        std::vector<telemetry::RecordingClient::Entry> out;
        for (auto& m : client_->messages())
            if (m.code_or_category == code) out.push_back(m);
        return out;
    }

private:
    std::shared_ptr<telemetry::RecordingClient> client_;
    std::shared_ptr<telemetry::Client> previous_;
};

}  // namespace testing_recorder
