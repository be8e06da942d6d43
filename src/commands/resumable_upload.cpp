/*
 * Uploads a file to a resumable storage endpoint in chunks. send_resumable walks offsets from 0 to
 * the total and hands each chunk to Upload::send_chunk. send_chunk retries the PUT and, after each
 * failed attempt, probes the service for what it holds; the answer is either the offset to
 * continue from or the upload's final outcome. acknowledged_byte_count turns a "range" header into
 * that offset. After the last chunk, one more probe supplies the outcome returned.
 */
#include "commands/resumable_upload.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <variant>

#include "base/utf8.h"

namespace commands {

namespace http = platform::http;

// Only the part after the dash is read; the start of the range is not checked. "bytes=0-8388607"
// gives 8388608.
std::optional<uint64_t> acknowledged_byte_count(const std::optional<std::string>& range) {
    if (!range) return std::nullopt;
    std::string_view text = base::utf8::trim(*range);
    constexpr std::string_view prefix = "bytes=";
    if (!text.starts_with(prefix)) return std::nullopt;
    const auto dash = text.find('-', prefix.size());
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view last = text.substr(dash + 1);
    // from_chars takes no sign, so a leading '+' is removed first.
    if (last.starts_with('+')) last.remove_prefix(1);
    if (last.empty() || !std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), value);
    if (error != std::errc() || end != last.data() + last.size()) return std::nullopt;
    // B + 1 would wrap to 0 here.
    if (value == std::numeric_limits<uint64_t>::max()) return std::nullopt;
    return value + 1;
}

http::Outcome<UploadHttpResponse> probe_resumable_upload(const UploadEnvironment& env, http::Agent& agent,
                                                          const std::string& url, uint64_t total) {
    http::Request request;
    request.method = "PUT";
    request.url = url;
    request.headers.push_back({"content-range", "bytes */" + std::to_string(total)});
    request.body = std::vector<uint8_t>{};
    request.limits = env.probe_limits();
    // Redirects are not followed, so a 308 comes back as an answer.
    request.max_redirects = 0;
    auto sent = agent.send(request);
    if (!sent) return std::unexpected(std::move(sent.error()));
    return to_upload_response(*sent);
}

namespace {

// Timeouts, rate limits and server errors are worth another attempt; any other status is final.
bool retryable_status(uint16_t status) { return status == 408 || status == 429 || status >= 500; }

// Where a chunk's attempts lead: on to the chunk at `start`, or the end of the upload.
struct NextChunk {
    uint64_t start;
};
using ChunkStep = std::variant<NextChunk, UploadOutcome>;

struct Upload {
    const UploadEnvironment& env;
    http::Agent& agent;
    const std::string& url;
    int fd;
    const std::map<std::string, std::string>& headers;
    const UploadProgressSink& sink;
    const CancelFlag& flag;

    std::string range_text(uint64_t start, uint64_t end) const {
        // end is exclusive: start 0, end 8388608 and total 20000000 give "0-8388607/20000000".
        return std::to_string(start) + "-" + std::to_string(end - 1) + "/" + std::to_string(sink.total);
    }

    std::string gave_up(uint64_t start, uint64_t end, std::string_view last_error) const {
        return "resumable upload failed after retries for bytes " + std::to_string(start) + "-" +
               std::to_string(end - 1) + " of " + std::to_string(sink.total) + ": " + std::string(last_error);
    }

    std::vector<http::Header> chunk_headers(uint64_t start, uint64_t end) const {
        std::vector<http::Header> out;
        for (const auto& [name, value] : headers)
            if (name != "content-range") out.push_back({name, value});
        out.push_back({"content-range", "bytes " + range_text(start, end)});
        return out;
    }

    // Attempts 1..5 of the chunk [start, end), each failed one followed by a status probe.
    ChunkStep send_chunk(uint64_t start, uint64_t end) const {
        const auto chunk_head = chunk_headers(start, end);
        for (int n = 1;; ++n) {
            auto put = put_file_range(env, agent, url, fd, start, end - start, chunk_head, sink, flag);
            // A failure in put.local ends the upload at once, without a probe or another attempt.
            if (put.local) return UploadOutcome(std::unexpected(std::move(*put.local)));
            std::string last_error;
            if (put.sent) {
                const uint16_t status = put.sent->status;
                // A 308 without a readable range counts the whole chunk as taken, so the next
                // chunk starts at end.
                if (status == 308) return NextChunk{acknowledged_byte_count(put.sent->range).value_or(end)};
                if (!retryable_status(status) || n == kUploadAttempts) return UploadOutcome(std::move(*put.sent));
                last_error = "chunk PUT returned HTTP " + std::to_string(status);
            } else {
                const auto& error = put.sent.error();
                // A cancelled send ends the upload without a probe.
                if (error.kind == http::ErrorKind::cancelled)
                    return UploadOutcome(std::unexpected(format_upload_error("resumable PUT", error)));
                last_error = "resumable PUT failed: " + error.message;
            }
            auto probe = probe_resumable_upload(env, agent, url, sink.total);
            if (probe) {
                const uint16_t status = probe->status;
                last_error += "; status check returned HTTP " + std::to_string(status);
                if (status >= 200 && status <= 299) return UploadOutcome(std::move(*probe));
                if (status == 308) {
                    auto held = acknowledged_byte_count(probe->range);
                    // An acknowledgement still at start sends this chunk again; any other offset,
                    // even one below start, is where the next chunk begins.
                    if (held && *held != start) return NextChunk{*held};
                } else if (!retryable_status(status)) {
                    return UploadOutcome(std::move(*probe));
                }
            } else {
                const auto& error = probe.error();
                if (error.kind == http::ErrorKind::cancelled)
                    return UploadOutcome(std::unexpected(format_upload_error("resumable upload status check", error)));
                last_error += "; resumable upload status check failed: " + error.message;
            }
            // After the last attempt, the errors of that attempt and its probe are reported
            // together.
            if (n == kUploadAttempts) return UploadOutcome(std::unexpected(gave_up(start, end, last_error)));
            back_off(env, n);
        }
    }
};

}  // namespace

UploadOutcome send_resumable(const UploadEnvironment& env, http::Agent& agent, const std::string& url,
                             int fd, const std::map<std::string, std::string>& headers,
                             const UploadProgressSink& sink, const CancelFlag& flag) {
    const Upload upload{env, agent, url, fd, headers, sink, flag};
    const uint64_t total = sink.total;
    uint64_t start = 0;
    // A service that keeps answering 308 without taking anything new would hold the upload
    // forever: after a few such answers in a row the chunk is given up.
    int stalled = 0;
    while (start < total) {
        // With a total of 20 MiB the chunks are [0, 8 MiB), [8, 16 MiB) and [16, 20 MiB).
        const uint64_t end = std::min(total, start + kResumableChunkBytes);
        auto step = upload.send_chunk(start, end);
        if (auto* ended = std::get_if<UploadOutcome>(&step)) return std::move(*ended);
        const uint64_t next = std::get<NextChunk>(step).start;
        // An offset at or below start counts as a stall; start may then move backwards to what the
        // service holds.
        if (next > start) {
            stalled = 0;
        } else if (++stalled == kStalledAcknowledgements) {
            return std::unexpected(upload.gave_up(start, end, "chunk PUT returned HTTP 308 without progress"));
        } else {
            back_off(env, stalled);
        }
        start = next;
    }
    // Reached at once for an empty file, whose upload is just this probe; its answer, whatever its
    // status, is the outcome.
    auto final_probe = probe_resumable_upload(env, agent, url, total);
    if (!final_probe) return std::unexpected("resumable upload completion check failed: " + final_probe.error().message);
    return std::move(*final_probe);
}

}  // namespace commands
