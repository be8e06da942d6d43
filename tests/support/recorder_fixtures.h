// Fixtures for tests of the screen recorder: sleepers that shrink its waits, fake tools as
// shell scripts, and a telemetry client bound for the test's life.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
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

// A point where one thread waits until the test opens it; the test can wait for its arrival.
class Gate {
public:
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void wait_for_arrival() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return arrived_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// Sleeps a hundredth of what is asked; once held, its next sleep first waits at the gate, so a
// test can keep a stop in the middle of its wait for as long as it likes.
class HeldSleeper final : public base::Sleeper {
public:
    void hold() { held_ = true; }
    Gate& gate() { return gate_; }
    void sleep(std::chrono::nanoseconds duration) override {
        if (held_.exchange(false)) gate_.arrive_and_wait();
        std::this_thread::sleep_for(duration / 100);
    }

private:
    std::atomic<bool> held_{false};
    Gate gate_;
};

// Runs `query` on another thread and answers its result, or none when it has not answered
// within `patience` (a query stuck behind a lock; the thread is left to finish later).
template <class F>
auto answer_within(F query, std::chrono::milliseconds patience) -> std::optional<decltype(query())> {
    auto answer = std::async(std::launch::async, std::move(query));
    if (answer.wait_for(patience) != std::future_status::ready) {
        std::thread([a = std::move(answer)]() mutable { a.wait(); }).detach();
        return std::nullopt;
    }
    return answer.get();
}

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
