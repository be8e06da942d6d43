/*
 * A loopback HTTP server that stands in for a storage service during uploads. Each connection runs
 * `serve`, which hands every request head to `handle`. `handle` parses any content-range, numbers
 * the request, asks the test's plan for a fault, then streams the body: for chunked PUTs it counts
 * and hashes only bytes that continue the held prefix, and it answers with the done status or with
 * 308 and the held range. The held count, digest and request log live in one State under a mutex,
 * because connections may be served concurrently.
 */
#include "support/storage_server.h"

#include <sys/socket.h>

#include <algorithm>

namespace testing_http {

namespace {

// Reset chunks keep whole steps only: with fault.bytes 600000, 600000 / 262144 * 262144 = 524288
// bytes are kept from the chunk start.
constexpr uint64_t kKeptStep = 256 * 1024;

// Accepts only non-empty runs of decimal digits, so signs, spaces and empty strings give nullopt.
std::optional<uint64_t> number(const std::string& text) {
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stoull(text);
}

// "bytes S-E/T" or "bytes */T" into the request; false when it is neither.
bool parse_content_range(const std::string& value, StorageRequest& r) {
    if (!value.starts_with("bytes ")) return false;
    const auto slash = value.find('/');
    if (slash == std::string::npos) return false;
    auto total = number(value.substr(slash + 1));
    if (!total) return false;
    r.total = *total;
    const std::string range = value.substr(6, slash - 6);
    if (range == "*") {
        r.probe = true;
        return true;
    }
    const auto dash = range.find('-');
    if (dash == std::string::npos) return false;
    auto first = number(range.substr(0, dash)), last = number(range.substr(dash + 1));
    if (!first || !last || *last < *first) return false;
    r.start = *first;
    r.end = *last + 1;
    return true;
}

}  // namespace

struct StorageServer::State {
    mutable std::mutex mutex;
    uint64_t held = 0;
    Sha256 hash;
    std::vector<StorageRequest> log;
    int data_puts = 0;
};

StorageServer::StorageServer(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
    server_ = std::make_unique<ConnectionServer>([this](Connection& c) { serve(c); });
}

// Stops the connection server first, since its handlers use `state_` and `options_`.
StorageServer::~StorageServer() { server_.reset(); }

std::string StorageServer::url() const { return server_->origin() + "/upload/recording.mp4?upload_id=abc&sig=secret"; }

uint64_t StorageServer::held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

std::string StorageServer::sha256() const {
    std::lock_guard lock(state_->mutex);
    Sha256 copy = state_->hash;
    return copy.hex();
}

std::vector<StorageRequest> StorageServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

int StorageServer::connections() const { return server_->connections(); }

void StorageServer::serve(Connection& connection) {
    RequestHead head;
    // One request per connection is what uploads send; a kept connection is served on.
    while (connection.read_head(head) && handle(connection, head)) {
    }
}

bool StorageServer::handle(Connection& connection, const RequestHead& head) {
    StorageRequest r;
    r.headers = head.lines;
    // A non-numeric length is recorded as no length.
    if (auto it = head.headers.find("content-length"); it != head.headers.end()) r.content_length = number(it->second);
    bool chunked = false;
    if (auto it = head.headers.find("content-range"); it != head.headers.end()) {
        r.content_range = it->second;
        if (!parse_content_range(it->second, r)) {
            connection.answer(400, "bad content-range");
            // A malformed range is answered, not logged, and ends the connection.
            return false;
        }
        chunked = true;
    }
    {
        std::lock_guard lock(state_->mutex);
        r.index = int(state_->log.size());
        // Only data-carrying PUTs take a `data_index`, so `first_put_held` counts from the first
        // real chunk or file.
        if (!r.probe) r.data_index = state_->data_puts++;
    }
    const StorageFault fault = options_.plan ? options_.plan(r) : StorageFault{};
    using K = StorageFault::Kind;

    // Logs the request; answers whether the connection serves on.
    auto record = [&](bool keep_connection) {
        std::lock_guard lock(state_->mutex);
        state_->log.push_back(r);
        return keep_connection;
    };

    if (fault.kind == K::stall) {
        // Logged before the wait, so a test can see the stalled request while it is still held.
        record(false);
        connection.wait_for_close(options_.stall_seconds);
        return false;
    }
    if (r.probe && fault.kind == K::reset_after) {
        connection.reset_on_close();
        return record(false);
    }

    // Which bytes of the body are kept, by their offset in the file.
    uint64_t keep_from = 0, keep_until = 0;
    Sha256 whole_hash;
    {
        std::lock_guard lock(state_->mutex);
        if (chunked && !r.probe) {
            // A chunk starting past the held bytes is read and discarded so the connection can
            // serve on, then rejected.
            if (r.start > state_->held) {
                connection.read_body(head);
                record(true);
                connection.answer(400, "chunk leaves a gap");
                return true;
            }
            // Starting at `held` lets an overlapping resend add only new bytes: with 100 held,
            // chunk 50-199 keeps 100 to 199.
            keep_from = state_->held;
            keep_until = r.end;
            if (fault.kind == K::acknowledge_only) keep_until = std::min(r.end, r.start + fault.bytes);
            if (fault.kind == K::reset_after) keep_until = std::min(r.end, r.start + fault.bytes / kKeptStep * kKeptStep);
            // A status fault keeps nothing, since its range ends where it starts.
            if (fault.kind == K::status) keep_until = r.start;
        }
    }

    // The body, piece by piece; a reset part-way stops reading once enough has arrived.
    uint64_t offset = r.start;
    bool reset = false;
    const long long read = connection.read_body(head, [&](std::string_view piece) {
        if (reset) return;
        if (fault.kind == K::reset_after && r.body_bytes + piece.size() >= fault.bytes) {
            // Trims the piece so exactly `fault.bytes` body bytes are counted, then shuts the read
            // side so `read_body` stops.
            piece = piece.substr(0, std::size_t(fault.bytes - r.body_bytes));
            reset = true;
        }
        r.body_bytes += piece.size();
        if (!chunked) {
            if (options_.hash) whole_hash.update(piece);
        } else if (!r.probe) {
            const uint64_t from = std::max(offset, keep_from), until = std::min(offset + piece.size(), keep_until);
            if (from < until) {
                std::lock_guard lock(state_->mutex);
                // Bytes are kept only if they extend the held prefix exactly, which keeps the
                // digest in file order.
                if (from == state_->held) {
                    if (options_.hash) state_->hash.update(piece.substr(std::size_t(from - offset), std::size_t(until - from)));
                    state_->held = until;
                }
            }
        }
        offset += piece.size();
        if (reset) {
            connection.reset_on_close();
            ::shutdown(connection.fd(), SHUT_RD);
        }
    });
    // A negative read means the body never arrived whole, and that connection is reset too.
    if (reset || read < 0) {
        if (!reset) connection.reset_on_close();
        return record(false);
    }
    if (fault.kind == K::status) {
        record(true);
        connection.answer(fault.status, "service unavailable");
        return true;
    }
    if (!chunked) {
        {
            std::lock_guard lock(state_->mutex);
            // A whole-file PUT replaces both count and digest rather than appending to them.
            state_->held = r.body_bytes;
            state_->hash = whole_hash;
        }
        record(true);
        connection.answer(options_.done_status, options_.done_body);
        return true;
    }
    uint64_t held;
    {
        std::lock_guard lock(state_->mutex);
        held = state_->held;
    }
    // Logged before answering, so a client that has its answer finds the request logged.
    record(true);
    // An acknowledge-only fault never reports completion, even when every byte is held.
    if (held == r.total && fault.kind != K::acknowledge_only) {
        connection.answer(options_.done_status, options_.done_body);
    } else if (held == 0) {
        connection.answer(308, "");
    } else {
        // With 524288 held, the header reads "Range: bytes=0-524287".
        connection.answer(308, "", {"Range: bytes=0-" + std::to_string(held - 1)});
    }
    return true;
}

}  // namespace testing_http
