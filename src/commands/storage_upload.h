// Streaming a local file to a storage URL with HTTP PUT: the whole file in one request per
// attempt, or a resumable upload in 8 MiB chunks (resumable_upload.h). Progress goes to the front
// end as "mivor:upload-progress" events, the upload's temp id lets cancel_upload stop it,
// transient failures are retried with exponential back-off, and the answer is the storage
// service's final status and body text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json/value.h"
#include "base/result.h"
#include "base/scoped_setting.h"
#include "commands/event_emitter.h"
#include "commands/upload_cancel.h"
#include "platform/http/transport.h"

namespace commands {

inline constexpr std::string_view kUploadProgressEvent = "mivor:upload-progress";
inline constexpr std::string_view kUploadCancelled = "upload cancelled";
inline constexpr int kUploadAttempts = 5;

// The answer of both upload commands: {"status", "body"}.
struct UploadResult {
    uint16_t status = 0;
    std::string body;
    friend bool operator==(const UploadResult&, const UploadResult&) = default;
};
base::json::Value to_json(const UploadResult& result);

// The payload of "mivor:upload-progress": {"uploaded", "total", "temp_id"}.
struct UploadProgress {
    uint64_t uploaded = 0;
    uint64_t total = 0;
    std::optional<std::string> temp_id;
};
base::json::Value to_json(const UploadProgress& progress);

// One storage answer as the upload reads it: the body as text (empty when it is not UTF-8) and
// the first "range" header made of visible ASCII and tabs.
struct UploadHttpResponse {
    uint16_t status = 0;
    std::string body;
    std::optional<std::string> range;
};
UploadHttpResponse to_upload_response(const platform::http::Response& response);

// 15 s to resolve the host and 15 s to connect: every storage request's limits start there.
platform::http::Limits storage_connect_limits();
// Phase limits of one storage PUT carrying `body_bytes`: 15 s to resolve and to connect, 45 s
// for the answer's head, and for sending clamp(ceil(bytes / 64 KiB) + 60, 120, 1800) seconds.
platform::http::Limits storage_upload_limits(uint64_t body_bytes);
// Limits of a resumable upload's status probe: 15 s to resolve and connect, 45 s for the answer.
platform::http::Limits storage_probe_limits();

// What the uploads use of the system. The agent factory is the program's to bind; tests shorten
// the limits and replace the clock and the sleeper.
struct UploadEnvironment {
    // The agent of one upload, made at its start: it may keep its connection from one chunk to
    // the next, but must drop one whose exchange failed, so a retry never goes over it.
    std::function<std::shared_ptr<platform::http::Agent>()> make_agent;
    std::function<platform::http::Limits(uint64_t body_bytes)> put_limits = storage_upload_limits;
    std::function<platform::http::Limits()> probe_limits = storage_probe_limits;
    // Wall time for the back-off's jitter, monotonic time for the progress throttle.
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
};
UploadEnvironment upload_environment();
// Puts `environment` in place and answers the one it replaced. Thread-safe.
UploadEnvironment set_upload_environment(UploadEnvironment environment);
using ScopedUploadEnvironment = base::ScopedSetting<UploadEnvironment, set_upload_environment>;

// "{verb} {word}: {description}" with the word "cancelled", "timed out" or "failed".
std::string format_upload_error(std::string_view verb, const platform::http::Error& error);

// The pause before attempt k + 1 after failed attempt k (1..4): min(2^(k-1), 30) seconds plus a
// jitter of (sub-second nanoseconds of the wall clock) mod (200 x base) milliseconds.
std::chrono::milliseconds upload_backoff(int failed_attempt, std::chrono::system_clock::time_point wall);

// The most bytes any reader of one upload has handed over; never goes down.
class HighWaterMark {
public:
    uint64_t raise(uint64_t counter) {
        std::lock_guard lock(mutex_);
        if (counter > mark_) mark_ = counter;
        return mark_;
    }

private:
    std::mutex mutex_;
    uint64_t mark_ = 0;
};

// What every reader of one upload shares.
struct UploadProgressSink {
    std::shared_ptr<EventEmitter> events;
    std::optional<std::string> temp_id;
    uint64_t total = 0;
    std::shared_ptr<HighWaterMark> mark = std::make_shared<HighWaterMark>();
    const base::Clock* clock = &base::system_clock();

    // Emits "mivor:upload-progress" with `uploaded`; a failed emit is ignored.
    void emit(uint64_t uploaded) const;
};

// The body source of one PUT: `length` bytes of an open file from its current position, counted
// from `counter_start`. Refuses to read once the cancel flag is set, and reports progress at
// most once per 150 ms.
class ProgressReader {
public:
    ProgressReader(const UploadProgressSink& sink, CancelFlag flag, int fd, uint64_t counter_start, uint64_t length);

    base::Result<std::size_t> read(std::span<char> buffer);
    // True once a read was refused because the upload was cancelled.
    bool cancelled() const { return cancelled_; }
    // True once every byte of the source was handed over.
    bool done() const { return left_ == 0; }

private:
    const UploadProgressSink& sink_;
    CancelFlag flag_;
    int fd_;
    uint64_t counter_;
    uint64_t left_;
    std::chrono::steady_clock::time_point last_event_;
    bool cancelled_ = false;
};

// Sends one PUT of `length` bytes of the open file `fd` from `offset` with the caller's headers,
// counting progress into `sink`. A refused read for a cancel comes back as ErrorKind::cancelled
// with the text "upload cancelled". Error before sending: "seek upload chunk: …" (as `local`).
struct PutOutcome {
    std::optional<std::string> local;  // the file could not be positioned: final
    platform::http::Outcome<UploadHttpResponse> sent = std::unexpected(platform::http::Error{});
};
PutOutcome put_file_range(const UploadEnvironment& env, platform::http::Agent& agent, const std::string& url, int fd,
                          uint64_t offset, uint64_t length, const std::vector<platform::http::Header>& headers,
                          const UploadProgressSink& sink, const CancelFlag& flag);

// The caller's header map as request headers, in the map's order.
std::vector<platform::http::Header> caller_headers(const std::map<std::string, std::string>& headers);

// The whole upload on the calling (blocking) thread: cancel registration, the file opened as the
// front end's file reads open it (commands::open_readable: the program's folders only, regular
// files only, sent from that descriptor), the first event, whole-file or resumable sending, and
// the end (reports, final event, answer).
base::Result<UploadResult> upload_file_to_storage(const std::shared_ptr<EventEmitter>& events, const std::string& url,
                                                  const std::string& file_path,
                                                  const std::map<std::string, std::string>& headers,
                                                  const std::optional<std::string>& temp_id, bool resumable);

// One storage upload's outcome before its end: an answer or an error text.
using UploadOutcome = base::Result<UploadHttpResponse>;

// The whole-file attempts (1..5) after the common start.
UploadOutcome send_whole_file(const UploadEnvironment& env, platform::http::Agent& agent, const std::string& url, int fd,
                              const std::map<std::string, std::string>& headers, const UploadProgressSink& sink,
                              const CancelFlag& flag);

// Sleeps the back-off after failed attempt `k`.
void back_off(const UploadEnvironment& env, int failed_attempt);

}  // namespace commands
