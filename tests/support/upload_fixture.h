// What upload tests share: an upload environment on the real HTTP agent with a recording sleeper
// and a fixed wall clock (so back-offs are exact and instant), a crash-report client that keeps
// what it is told, files of made-up bytes with their SHA-256, and the progress events read back.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json/value.h"
#include "commands/recording_emitter.h"
#include "commands/storage_upload.h"
#include "platform/http/transport.h"
#include "support/scoped_env.h"
#include "support/sha256.h"
#include "support/temp_dir.h"
#include "telemetry/recording_client.h"
#include "telemetry/telemetry.h"

namespace testing_upload {

using namespace std::chrono_literals;

class RecordingSleeper final : public base::Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration) override {
        std::lock_guard lock(mutex_);
        slept_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    }
    std::vector<std::chrono::milliseconds> slept() const {
        std::lock_guard lock(mutex_);
        return slept_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> slept_;
};

// Wall time fixed at 1,700,000,000.123456789 s; monotonic time moves `step` on every reading
// (zero: it never moves, so readers emit no throttled events).
class TestClock final : public base::Clock {
public:
    explicit TestClock(std::chrono::milliseconds step = 0ms) : step_(step.count()) {}
    std::chrono::system_clock::time_point wall() const override {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123'456'789)));
    }
    std::chrono::steady_clock::time_point monotonic() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ += step_));
    }

private:
    int64_t step_;
    mutable std::atomic<int64_t> now_{0};
};

struct Report {
    std::string code;
    telemetry::Level level;
    std::string message;
};

// Binds the client for its life.
class ScopedReports {
public:
    ScopedReports() : previous_(telemetry::bind_client(client_)) {}
    ~ScopedReports() { telemetry::bind_client(previous_); }
    std::vector<Report> reports() const {
        std::vector<Report> out;
        for (auto& m : client_->messages()) out.push_back({m.code_or_category, m.level, m.message});
        return out;
    }

private:
    std::shared_ptr<telemetry::RecordingClient> client_ = std::make_shared<telemetry::RecordingClient>();
    std::shared_ptr<telemetry::Client> previous_;
};

inline commands::UploadEnvironment test_environment(const base::Clock& clock, base::Sleeper& sleeper) {
    commands::UploadEnvironment env;
    env.make_agent = [] { return platform::http::make_curl_pooled_agent({}); };
    env.clock = &clock;
    env.sleeper = &sleeper;
    return env;
}

// What every upload test holds: no proxy, a sleeper and a clock of its own in the upload
// environment, the reports, the events and a folder an upload may read: a "mivor-" work folder in
// the program's private folder, inside a runtime folder of the test's own.
class UploadTest : public testing::Test {
protected:
    testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
    RecordingSleeper sleeper_;
    TestClock clock_;
    commands::ScopedUploadEnvironment env_{test_environment(clock_, sleeper_)};
    ScopedReports reports_;
    std::shared_ptr<commands::RecordingEmitter> events_ = std::make_shared<commands::RecordingEmitter>();
    testing_media::TempDir runtime_;
    testing_support::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::filesystem::path dir_ = [this] {
        auto dir = std::filesystem::canonical(runtime_.path()) / "mivor" / "mivor-work";
        std::filesystem::create_directories(dir);
        return dir;
    }();
};

// Writes `size` made-up bytes to `path` and answers their SHA-256.
inline std::string write_pattern_file(const std::filesystem::path& path, uint64_t size, uint32_t seed = 7) {
    std::ofstream out(path, std::ios::binary);
    testing_http::Sha256 sha;
    std::string block(1 << 20, '\0');
    uint32_t state = seed;
    for (uint64_t left = size; left > 0;) {
        const std::size_t n = std::size_t(std::min<uint64_t>(left, block.size()));
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            block[i] = char(state >> 24);
        }
        out.write(block.data(), std::streamsize(n));
        sha.update(std::string_view(block.data(), n));
        left -= n;
    }
    return sha.hex();
}

struct Progress {
    uint64_t uploaded = 0;
    uint64_t total = 0;
    std::optional<std::string> temp_id;
    friend bool operator==(const Progress&, const Progress&) = default;
};

inline uint64_t as_u64(const base::json::Value& v) {
    return uint64_t(std::get<base::json::Integer>(v.data).magnitude);
}

// The "mivor:upload-progress" payloads, in order.
inline std::vector<Progress> progress_events(const commands::RecordingEmitter& emitter) {
    std::vector<Progress> out;
    for (const auto& payload : emitter.payloads(commands::kUploadProgressEvent)) {
        const auto& o = *payload.object();
        Progress p{as_u64(*base::json::find(o, "uploaded")), as_u64(*base::json::find(o, "total")), std::nullopt};
        if (const auto* id = base::json::find(o, "temp_id")->string()) p.temp_id = *id;
        out.push_back(p);
    }
    return out;
}

}  // namespace testing_upload
