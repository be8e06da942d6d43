// HTTP transport: one request out, one answer back, over http or https only. Backend calls,
// storage uploads and downloads all go through an `Agent`; the program's main binds the libcurl
// back-end (curl_transport.cpp). Statuses of every kind are answers; only transport failures are
// errors, each with a kind to branch on and the text the caller passes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace platform::http {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

// Fills `buffer` with the next bytes of a request body and answers how many; 0 ends the body.
// A failure abandons the request with ErrorKind::source and the text unchanged.
using BodySource = std::function<base::Result<std::size_t>(std::span<char> buffer)>;
// Takes a response body piece by piece as it arrives; a failure abandons the request with
// ErrorKind::sink and the text unchanged.
using BodySink = std::function<base::Status(std::span<const char> bytes)>;

// A request body read as it is sent, never held whole. Without a size it goes out chunked.
struct StreamedBody {
    BodySource source;
    std::optional<uint64_t> size;
};

// No body, the bytes, or a stream.
using Body = std::variant<std::monostate, std::vector<uint8_t>, StreamedBody>;

// Time limits of one request, each for one phase; an absent limit does not apply.
struct Limits {
    using Duration = std::chrono::milliseconds;
    std::optional<Duration> resolve;   // name resolution
    std::optional<Duration> connect;   // from the address to a connection (TLS included)
    std::optional<Duration> send;      // from the connection to the last body byte sent
    std::optional<Duration> response;  // from the last byte sent to the end of the answer's head
    std::optional<Duration> stall;     // no byte moved either way once connected
    std::optional<Duration> total;     // the whole exchange, redirects and body included
};

struct Request {
    std::string method;  // sent as given: "GET", "PUT", …
    std::string url;     // absolute, http or https
    std::vector<Header> headers;  // in sending order; a name may repeat
    Body body;
    Limits limits;
    int max_redirects = 10;  // 0: a 3xx is the answer
    // Redirects may lead to https only (never down to http); otherwise to http or https.
    bool redirects_https_only = false;
    // Collected bodies only: an answer body longer than this fails with ErrorKind::body.
    std::optional<uint64_t> max_body_bytes;
    // Asked while the request runs (at least about once a second, and before each body piece is
    // read); true abandons it with ErrorKind::cancelled.
    std::function<bool()> cancelled;
    // Sends with a sink only: told the final answer's status and head once, before its first body
    // byte reaches the sink (or at the end, for an empty body). A failure abandons the request with
    // ErrorKind::sink and the text unchanged, so a caller can refuse a body it does not want.
    std::function<base::Status(uint16_t status, const std::vector<Header>& headers)> on_head;
};

struct Response {
    uint16_t status = 0;
    // The final answer's head only (never a redirect's or an interim 1xx's): names in lower
    // case, values trimmed, in arrival order.
    std::vector<Header> headers;
    std::vector<uint8_t> body;  // empty when the body went to a sink
};

enum class ErrorKind {
    invalid_request,  // bad method, URL, scheme, header name or value: nothing was sent
    dns,              // the host name did not resolve
    timeout,          // a phase limit ran out (see Error::phase)
    connection,       // refused, reset, broken pipe, or closed before any answer
    tls,              // handshake failed or the peer's certificate was not trusted
    redirect,         // too many, or to a scheme other than http and https
    body,             // the answer's body broke off or exceeded max_body_bytes
    source,           // the request body's source failed
    sink,             // the response body's sink failed
    cancelled,        // Request::cancelled answered true
    other,
};

enum class Phase { none, resolve, connect, send, response, body, total };

// The text names the failure the way callers classify it: "dns error: failed to lookup address
// information: …", "timeout: resolve", "timeout: connect", "timeout: send_request",
// "timeout: recv_response", "timeout: global", "timed out: no data for … ms",
// "connection reset by peer", "broken pipe", "io: peer disconnected …", "tls: …".
struct Error {
    ErrorKind kind = ErrorKind::other;
    Phase phase = Phase::none;  // for timeouts: which limit ran out
    std::string message;
};

template <class T>
using Outcome = std::expected<T, Error>;

// Sends requests. Every agent is thread-safe: any number of threads may send through one.
class Agent {
public:
    virtual ~Agent() = default;
    // The answer with its body collected.
    virtual Outcome<Response> send(const Request& request) = 0;
    // The answer with its body handed to `sink` as it arrives (Response::body stays empty).
    virtual Outcome<Response> send(const Request& request, const BodySink& sink) = 0;
};

// Idle connections a pooled agent keeps for reuse.
struct PoolSettings {
    std::chrono::seconds idle_limit{5};  // an idle connection older than this is closed
    std::size_t idle_per_host = 3;
    std::size_t idle_total = 10;
};

// The refusals made before anything is sent: a method that is not a token, a URL that is not
// http or https, a header name that is not a token, a value with a byte below 32 (tab aside) or
// 127. Answers the ErrorKind::invalid_request error, or nothing when the request may go.
std::optional<Error> check_request(const Request& request);

// libcurl back-end (curl_transport.cpp). Proxies come from the environment as libcurl reads
// them (http_proxy, https_proxy, no_proxy); "Expect: 100-continue" is never sent on its own.
// An agent keeping connections alive between requests (the backend's shared agent).
std::shared_ptr<Agent> make_curl_pooled_agent(PoolSettings settings);
// An agent opening a fresh connection for every request (uploads, downloads).
std::shared_ptr<Agent> make_curl_agent();

}  // namespace platform::http
