/*
 * Uploads a local file to a storage URL by HTTP PUT, either whole with retries or through
 * send_resumable, emitting progress events and honouring a cancel flag tied to the temp id.
 * upload_file_to_storage opens the file, takes a copy of the process-wide environment (agent
 * factory, clocks, sleeper, limits) under a mutex, and hands one progress sink to the chosen
 * sender. Each PUT here goes through put_file_range, whose ProgressReader streams the file's
 * bytes, watches for cancel and throttles progress events. Each reader passes its byte count
 * through the sink's one shared mark before reporting. Retries wait through the environment's
 * sleeper, and finish_upload turns the outcome into the answer and telemetry reports.
 */
#include "commands/storage_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/fd.h"
#include "base/seam.h"
#include "base/utf8.h"
#include "commands/file_reading.h"
#include "commands/resumable_upload.h"
#include "telemetry/telemetry.h"

namespace commands {

namespace http = platform::http;
namespace json = base::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// --- records ---

json::Value to_json(const UploadResult& result) {
    return json::Object{{"status", result.status}, {"body", result.body}};
}

json::Value to_json(const UploadProgress& progress) {
    return json::Object{{"uploaded", progress.uploaded}, {"total", progress.total}, {"temp_id", progress.temp_id}};
}

namespace {

bool visible_ascii_or_tab(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

}  // namespace

UploadHttpResponse to_upload_response(const http::Response& response) {
    UploadHttpResponse out;
    out.status = response.status;
    std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    // A body that is not valid UTF-8 is dropped and the body keeps its default, so the answer only
    // ever carries text.
    if (base::utf8::is_valid(body)) out.body = std::string(body);
    // Header names arrive in lower case; the first "range" is the one that counts.
    for (const auto& h : response.headers) {
        if (h.name != "range") continue;
        // A range value containing control or non-ASCII bytes is ignored. The loop still stops at
        // that first range header, so a later well-formed one is never used.
        if (visible_ascii_or_tab(h.value)) out.range = h.value;
        break;
    }
    return out;
}

// --- limits and environment ---

http::Limits storage_connect_limits() {
    http::Limits limits;
    limits.resolve = seconds(15);
    limits.connect = seconds(15);
    return limits;
}

http::Limits storage_probe_limits() {
    http::Limits limits = storage_connect_limits();
    // Adds a limit on waiting for the answer to the resolve and connect limits.
    limits.response = seconds(45);
    return limits;
}

http::Limits storage_upload_limits(uint64_t body_bytes) {
    // The send limit grows one second per started 64 KiB block, plus 60, and is kept between 120
    // and 1800 seconds. For example, 10 MiB is 160 blocks and gives 220 s, an empty body gets 120
    // s, and about 109 MiB or more gets 1800 s.
    const uint64_t blocks = (body_bytes + 65535) / 65536;
    http::Limits limits = storage_probe_limits();
    limits.send = seconds(std::clamp<uint64_t>(blocks + 60, 120, 1800));
    return limits;
}

namespace {

std::mutex environment_mutex;
UploadEnvironment& current_environment() {
    static UploadEnvironment instance;
    return instance;
}

}  // namespace

UploadEnvironment upload_environment() {
    // The copy is taken under the lock, so an upload keeps the environment it started with even if
    // the environment is replaced meanwhile.
    std::lock_guard lock(environment_mutex);
    return current_environment();
}

UploadEnvironment set_upload_environment(UploadEnvironment environment) {
    std::lock_guard lock(environment_mutex);
    // Returns the previous environment so that a caller can put it back later.
    return std::exchange(current_environment(), std::move(environment));
}

// --- errors and back-off ---

std::string format_upload_error(std::string_view verb, const http::Error& error) {
    std::string_view word = "failed";
    // The word chosen here is what finish_upload later searches for: a timeout reads as "PUT timed
    // out: <message>".
    if (error.kind == http::ErrorKind::cancelled) word = "cancelled";
    if (error.kind == http::ErrorKind::timeout) word = "timed out";
    std::string text(verb);
    text.append(" ").append(word).append(": ").append(error.message);
    return text;
}

milliseconds upload_backoff(int failed_attempt, std::chrono::system_clock::time_point wall) {
    // The base wait in seconds doubles with each failed attempt, up to 30: attempts 1, 2, 3, 5 and
    // 6 give 1, 2, 4, 16 and 30 (capped from 32). An attempt number of 0 or below counts as 1.
    const int64_t base = std::min<int64_t>(int64_t{1} << std::max(0, failed_attempt - 1), 30);
    const auto since_epoch = wall.time_since_epoch();
    int64_t jitter = 0;
    if (since_epoch.count() >= 0) {
        // The jitter is the sub-second nanoseconds of the wall clock, taken modulo 200 times the
        // base, and counted as milliseconds. For base 4 it stays below 800 ms, and a clock before
        // the epoch adds none.
        const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
        jitter = nanos % (200 * base);
    }
    return seconds(base) + milliseconds(jitter);
}

void back_off(const UploadEnvironment& env, int failed_attempt) {
    env.sleeper->sleep(upload_backoff(failed_attempt, env.clock->wall()));
}

// --- progress ---

void UploadProgressSink::emit(uint64_t uploaded) const {
    // Without an emitter, progress is silent. The emit result is discarded, so a failed event
    // cannot stop the upload.
    if (!events) return;
    (void)events->emit(kUploadProgressEvent, to_json(UploadProgress{uploaded, total, temp_id}));
}

ProgressReader::ProgressReader(const UploadProgressSink& sink, CancelFlag flag, int fd, uint64_t counter_start,
                               uint64_t length)
    : sink_(sink), flag_(std::move(flag)), fd_(fd), counter_(counter_start), left_(length),
      last_event_(sink.clock->monotonic()) {}

base::Result<std::size_t> ProgressReader::read(std::span<char> buffer) {
    // Cancel is checked before every read and remembered, so put_file_range can tell a cancel seen
    // here from a transport error.
    if (flag_ && flag_->load()) {
        cancelled_ = true;
        return base::fail(kUploadCancelled);
    }
    // Reads never go past the range's remaining length, so a chunk stops at its end even if the
    // file is longer. When nothing is left, the body reports its end.
    const std::size_t want = std::size_t(std::min<uint64_t>(buffer.size(), left_));
    if (want == 0) return 0;
    ssize_t got;
    do got = ::read(fd_, buffer.data(), want);
    while (got < 0 && errno == EINTR);
    if (got < 0) return base::fail(base::last_os_error());
    if (got == 0) return 0;
    counter_ += uint64_t(got);
    left_ -= uint64_t(got);
    const auto now = sink_.clock->monotonic();
    // Events are spaced more than 150 ms apart, and the first can come only 150 ms after the
    // reader is built. finish_upload sends the final total itself.
    if (std::chrono::duration_cast<milliseconds>(now - last_event_).count() > 150) {
        last_event_ = now;
        // The counter is an absolute file offset, because it started at the chunk's offset. What
        // gets reported is whatever the shared mark returns for it.
        sink_.emit(sink_.mark->raise(counter_));
    }
    return std::size_t(got);
}

// --- one PUT ---

std::vector<http::Header> caller_headers(const std::map<std::string, std::string>& headers) {
    std::vector<http::Header> out;
    out.reserve(headers.size());
    // Iterating the map yields the headers sorted by name, and in the request they all follow
    // content-length.
    for (const auto& [name, value] : headers) out.push_back({name, value});
    return out;
}

PutOutcome put_file_range(const UploadEnvironment& env, http::Agent& agent, const std::string& url, int fd,
                          uint64_t offset, uint64_t length, const std::vector<http::Header>& headers,
                          const UploadProgressSink& sink, const CancelFlag& flag) {
    PutOutcome out;
    // Every attempt rewinds: a retry sends from its offset again.
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0) {
        // A failed seek is a local error, which send_whole_file returns at once without retrying.
        out.local = "seek upload chunk: " + base::last_os_error();
        return out;
    }
    ProgressReader reader(sink, flag, fd, offset, length);
    http::Request request;
    request.method = "PUT";
    request.url = url;
    request.headers.push_back({"content-length", std::to_string(length)});
    for (const auto& h : headers) request.headers.push_back(h);
    // The streamed body declares the same length as the content-length header, and it reads
    // through the reader declared above.
    request.body = http::StreamedBody{[&reader](std::span<char> buffer) { return reader.read(buffer); }, length};
    request.limits = env.put_limits(length);
    request.max_redirects = 0;
    // A cancel also reaches a PUT whose socket is blocked (the reader is not asked then), but
    // never one whose body was wholly handed over: that answer is awaited.
    if (flag) request.cancelled = [&flag, &reader] { return flag->load() && !reader.done(); };
    auto sent = agent.send(request);
    if (!sent) {
        auto error = std::move(sent.error());
        // Either route to a cancel yields one error, with kUploadCancelled as its message and the
        // original phase kept, so callers see a single cancel text.
        if (reader.cancelled() || error.kind == http::ErrorKind::cancelled)
            error = {http::ErrorKind::cancelled, error.phase, std::string(kUploadCancelled)};
        out.sent = std::unexpected(std::move(error));
        return out;
    }
    out.sent = to_upload_response(*sent);
    return out;
}

// --- whole-file mode ---

namespace {

// 408, 429 and every 5xx are retried. Any other status, 4xx included, ends the loop as the answer.
bool retryable_status(uint16_t status) { return status == 408 || status == 429 || status >= 500; }

}  // namespace

UploadOutcome send_whole_file(const UploadEnvironment& env, http::Agent& agent, const std::string& url, int fd,
                              const std::map<std::string, std::string>& headers, const UploadProgressSink& sink,
                              const CancelFlag& flag) {
    const auto extra = caller_headers(headers);
    for (int attempt = 1;; ++attempt) {
        auto put = put_file_range(env, agent, url, fd, 0, sink.total, extra, sink, flag);
        if (put.local) return std::unexpected(std::move(*put.local));
        // On the last of kUploadAttempts attempts, a retryable status is returned as the answer
        // and a transport error as formatted text, so the loop always ends.
        const bool last = attempt == kUploadAttempts;
        if (put.sent) {
            if (!retryable_status(put.sent->status) || last) return std::move(*put.sent);
        } else if (put.sent.error().kind == http::ErrorKind::cancelled || last) {
            return std::unexpected(format_upload_error("PUT", put.sent.error()));
        }
        // attempt numbers the attempt that just failed, so the first wait is about 1 s.
        back_off(env, attempt);
    }
}

// --- the whole upload ---

namespace {

std::string resumable_text(bool resumable) { return resumable ? "true" : "false"; }

// Reports, the final event and the answer, after the sending ended.
base::Result<UploadResult> finish_upload(UploadOutcome outcome, const UploadProgressSink& sink, bool resumable) {
    if (!outcome) {
        // Timeouts are recognised by the text format_upload_error produces, so only a timeout that
        // ends the upload is reported; cancels and other failures are not reported here.
        if (outcome.error().find(" timed out:") != std::string::npos)
            telemetry::report_message("desktop_upload_timeout", telemetry::Level::Warning,
                                      "storage upload timed out after retries (bytes=" + std::to_string(sink.total) +
                                          ", resumable=" + resumable_text(resumable) + "): " + outcome.error());
        return std::unexpected(std::move(outcome.error()));
    }
    // The storage answer's body stays out of the report: it may echo the signed request.
    if (outcome->status < 200 || outcome->status > 299)
        telemetry::report_message("desktop_upload_non_success_status", telemetry::Level::Error,
                                  "storage upload finished with HTTP " + std::to_string(outcome->status) +
                                      " (bytes=" + std::to_string(sink.total) +
                                      ", resumable=" + resumable_text(resumable) + ")");
    // The final event reports the full size even for a non-2xx answer, but only when the sending
    // produced an answer.
    sink.emit(sink.total);
    return UploadResult{outcome->status, std::move(outcome->body)};
}

}  // namespace

base::Result<UploadResult> upload_file_to_storage(const std::shared_ptr<EventEmitter>& events, const std::string& url,
                                                  const std::string& file_path,
                                                  const std::map<std::string, std::string>& headers,
                                                  const std::optional<std::string>& temp_id, bool resumable) {
    UploadCancelGuard guard(temp_id);
    // When the guard already reports a cancel, the upload ends before the file is opened.
    if (guard.cancelled()) return base::fail(kUploadCancelled);
    auto file = open_readable(file_path);
    // Any failure to open the file is reported with a "stat: " prefix and the refusal's cause.
    if (!file) return base::fail("stat: ", refusal_cause(file.error()));
    const auto env = upload_environment();
    // Without an agent factory no request can be made, so the upload fails before any progress
    // event is sent.
    if (!env.make_agent) return base::fail(base::unbound_seam("storage HTTP agent"));
    const auto agent = env.make_agent();
    UploadProgressSink sink{events, temp_id, file->size, std::make_shared<HighWaterMark>(), env.clock};
    // A first event at 0 announces the total before any byte is sent.
    sink.emit(0);
    // The descriptor stays owned by file, which lives until this function returns, so either
    // sender can seek and read it throughout.
    const int fd = file->fd.get();
    auto outcome = resumable ? send_resumable(env, *agent, url, fd, headers, sink, guard.flag())
                             : send_whole_file(env, *agent, url, fd, headers, sink, guard.flag());
    return finish_upload(std::move(outcome), sink, resumable);
}

}  // namespace commands
