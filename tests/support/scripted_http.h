// A scriptable HTTP/1.1 server on 127.0.0.1 for tests and benches. A handler decides each
// request's reply from the recorded request; the reply can also misbehave on purpose: wait
// before its head, stall, reset, close without a word or in the middle of its body, trickle its
// body, or send one far larger than any client limit. Request bodies can be read slowly. Every
// request is recorded (bodies up to a size, a digest beyond). Keep-alive connections, one thread
// each (support/loopback_connections.h). Header-only so benches can use it too.
//
// Thread-safety: handlers run on the connections' threads, several at once when clients open
// several connections; the recording is guarded and may be read from any thread.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_connections.h"

namespace testing_http {

// FNV-1a over bytes, to compare bodies too large to keep.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(std::string_view bytes) {
        for (unsigned char b : bytes) value = (value ^ b) * 1099511628211ull;
    }
    static uint64_t of(std::string_view bytes) {
        Digest d;
        d.add(bytes);
        return d.value;
    }
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    // Every header line in arrival order, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;            // whole while at most ServerOptions::keep_body_bytes, else empty
    uint64_t body_size = 0;      // bytes read (the whole body unless reading stopped early)
    uint64_t body_digest = Digest::of("");
    bool body_complete = true;   // false when the connection ended inside the body
    int connection = 0;          // 1 for the first connection the server accepted, …
    std::chrono::steady_clock::time_point arrived;  // when the head was read

    // The first value of the header (name in lower case), or null.
    const std::string* header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return &v;
        return nullptr;
    }
    // How many lines carry the header.
    std::size_t count(std::string_view name) const {
        return std::size_t(std::ranges::count_if(headers, [&](const auto& h) { return h.first == name; }));
    }
};

// How the request body is taken before the handler sees the request.
struct Reading {
    bool read = true;  // false: the handler answers without reading the body (the connection closes after)
    // Slow reading: a small receive buffer and a pause after each piece taken.
    std::optional<int> receive_buffer;
    std::chrono::milliseconds pause{0};
};

enum class Fault {
    none,
    close_before_head,  // end the connection without a word
    reset_before_head,  // reset the connection without a word
    stall_before_head,  // say nothing and keep the connection open
    close_in_body,      // send the head and `fault_at` body bytes, then end the connection
    reset_in_body,      // the same, then reset it
    stall_in_body,      // the same, then keep it open without another byte
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
    std::string body;
    // A body made piece by piece instead of `body` (large bodies are never held): `fill` writes
    // the bytes at `offset`. Both ends can compute the same pattern.
    std::optional<uint64_t> streamed_size;
    std::function<void(uint64_t offset, std::span<char> out)> fill;
    bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
    std::chrono::milliseconds delay{0};  // before the head
    // Trickle: a pause after every `piece` body bytes sent.
    std::chrono::milliseconds pace{0};
    std::size_t piece = 64 * 1024;
    Fault fault = Fault::none;
    uint64_t fault_at = 0;  // body bytes sent before an in-body fault
    bool close = false;     // "Connection: close" and end the connection after the reply

    static Reply text(int status, std::string body = {}) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Reply failing(Fault fault, uint64_t at = 0) {
        Reply r;
        r.fault = fault;
        r.fault_at = at;
        return r;
    }
};

struct ServerOptions {
    uint64_t keep_body_bytes = 16ull << 20;  // larger request bodies are recorded by size and digest
    bool digest_bodies = true;  // false: bodies beyond the kept size are only counted (benches)
    // Decides how each request's body is read; unset reads every body at full speed.
    std::function<Reading(const RecordedRequest& head)> reading;
    std::chrono::seconds stall_limit{60};  // a stall ends by this time at the latest
};

class ScriptedServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    explicit ScriptedServer(Handler handler, ServerOptions options = {})
        : handler_(std::move(handler)), options_(std::move(options)),
          server_([this](Connection& c) { serve(c); }) {}
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string origin() const { return server_.origin(); }
    std::string url(std::string_view target) const { return origin() + std::string(target); }
    int connections() const { return server_.connections(); }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    std::size_t request_count() const {
        std::lock_guard lock(mutex_);
        return recorded_.size();
    }
    // Waits until at least `count` requests were recorded; false when the time ran out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return recorded_.size() >= count; });
    }
    // The most requests that were being handled at the same moment.
    int most_at_once() const { return most_at_once_.load(); }

private:
    void serve(Connection& c) {
        const int connection = next_connection_.fetch_add(1) + 1;
        for (;;) {
            RequestHead head;
            if (!c.read_head(head)) return;
            RecordedRequest request{.method = head.method, .target = head.target, .headers = head.lines};
            request.connection = connection;
            request.arrived = std::chrono::steady_clock::now();
            Reading reading = options_.reading ? options_.reading(request) : Reading{};
            if (reading.read) read_body(c, head, reading, request);
            record(request);
            if (!request.body_complete) return;

            int now = ++in_flight_;
            for (int seen = most_at_once_.load(); now > seen && !most_at_once_.compare_exchange_weak(seen, now);) {
            }
            Reply reply = handler_(request);
            bool keep = send_reply(c, reply);
            --in_flight_;
            if (!keep || !reading.read) return;
        }
    }

    void read_body(Connection& c, const RequestHead& head, const Reading& reading, RecordedRequest& request) {
        if (reading.receive_buffer)
            ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &*reading.receive_buffer, sizeof(int));
        Digest digest;
        long long got = c.read_body(head, [&](std::string_view piece) {
            if (options_.digest_bodies) digest.add(piece);
            request.body_size += piece.size();
            if (request.body_size <= options_.keep_body_bytes) request.body.append(piece);
            if (reading.pause.count() > 0) std::this_thread::sleep_for(reading.pause);
        });
        if (request.body_size > options_.keep_body_bytes) request.body.clear();
        request.body_digest = digest.value;
        request.body_complete = got >= 0;
    }

    void record(const RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        recorded_.push_back(request);
        arrived_.notify_all();
    }

    // Sends the reply or its fault; false when the connection must end.
    bool send_reply(Connection& c, const Reply& reply) {
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        switch (reply.fault) {
            case Fault::close_before_head: return false;
            case Fault::reset_before_head: c.reset_on_close(); return false;
            case Fault::stall_before_head: return stall(c);
            default: break;
        }
        const uint64_t size = reply.streamed_size ? *reply.streamed_size : reply.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        head += reply.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(size) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.close) head += "Connection: close\r\n";
        if (!c.send(head + "\r\n")) return false;

        const bool in_body_fault = reply.fault != Fault::none;
        const uint64_t until = in_body_fault ? std::min(reply.fault_at, size) : size;
        std::string piece(std::max<std::size_t>(1, std::min<uint64_t>(reply.piece, 1 << 20)), '\0');
        for (uint64_t at = 0; at < until;) {
            std::size_t n = std::size_t(std::min<uint64_t>(piece.size(), until - at));
            if (reply.streamed_size) reply.fill(at, std::span<char>(piece.data(), n));
            else std::copy_n(reply.body.data() + at, n, piece.data());
            std::string_view out(piece.data(), n);
            bool sent = reply.chunked ? c.send(hex(n) + "\r\n") && c.send(out) && c.send("\r\n") : c.send(out);
            if (!sent) return false;
            at += n;
            if (reply.pace.count() > 0) std::this_thread::sleep_for(reply.pace);
        }
        switch (reply.fault) {
            case Fault::close_in_body: return false;
            case Fault::reset_in_body: c.reset_on_close(); return false;
            case Fault::stall_in_body: return stall(c);
            default: break;
        }
        if (reply.chunked && !c.send("0\r\n\r\n")) return false;
        return !reply.close;
    }

    // Holds the connection without a byte until the client gives up or the server stops.
    bool stall(Connection& c) {
        c.wait_for_close(int(options_.stall_limit.count()));
        return false;
    }

    static std::string hex(std::size_t n) {
        char text[20];
        std::snprintf(text, sizeof text, "%zx", n);
        return text;
    }

    static const char* reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 204: return "No Content";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 307: return "Temporary Redirect";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            case 503: return "Service Unavailable";
            default: return "Status";
        }
    }

    Handler handler_;
    ServerOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedRequest> recorded_;
    std::atomic<int> next_connection_{0};
    std::atomic<int> in_flight_{0};
    std::atomic<int> most_at_once_{0};
    // Last: its threads run serve(), so it stops (joins them) before the members above go.
    ConnectionServer server_;
};

}  // namespace testing_http
