// The libcurl transport against real servers on 127.0.0.1: bodies both ways, streaming, phase
// time limits, broken connections, redirects, refused requests, cancellation and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/http/transport.h"
#include "support/loopback_connections.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::http::ErrorKind;
using platform::http::Header;
using platform::http::Phase;
using platform::http::Request;
using testing_http::Connection;
using testing_http::ConnectionServer;
using testing_http::RequestHead;

// Turns text into a request body; `text` below does the reverse for response bodies.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// The byte at `offset` of a long made-up body: both ends compute it, so nothing holds it whole.
char pattern(uint64_t offset) { return char((offset * 131 + offset / 4093) & 0xff); }

// Each test gets a fresh agent made by make_curl_agent, the unpooled kind.
class HttpTransport : public testing::Test {
protected:
    // The environment's proxy must not carry loopback traffic.
    testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
    std::shared_ptr<platform::http::Agent> agent_ = platform::http::make_curl_agent();
};

// Answers each request with its method, its body and the header lines the server received.
void echo(Connection& c) {
    // Keeps reading requests on one connection until read_head fails, so kept-alive connections
    // are served too.
    RequestHead head;
    while (c.read_head(head)) {
        std::string body = c.read_body(head);
        std::string seen;
        // Lists each received header as "name=value;" in order, so the test can see duplicates,
        // empty values and any header the transport added.
        for (const auto& [name, value] : head.lines) seen += name + "=" + value + ";";
        c.answer(200, head.method + " " + body, {"X-Seen: " + seen});
    }
}

// GET and DELETE carry no body, and the last case is a POST with an empty body. Both X-Twice
// values must arrive in order, and the empty X-Empty must still arrive.
TEST_F(HttpTransport, SendsMethodsWithTheirBodiesAndOnlyTheCallersHeaders) {
    ConnectionServer server(echo);
    struct Case {
        const char* method;
        platform::http::Body body;
        const char* answer;
    };
    const Case cases[] = {
        {"GET", {}, "GET "},
        {"DELETE", {}, "DELETE "},
        {"PUT", bytes("put body"), "PUT put body"},
        {"POST", bytes("post body"), "POST post body"},
        {"PATCH", bytes("patch body"), "PATCH patch body"},
        {"POST", bytes(""), "POST "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        Request request{.method = c.method,
                        .url = server.origin() + "/echo",
                        .headers = {{"X-Twice", "1"}, {"X-Twice", "2"}, {"X-Empty", ""}},
                        .body = c.body};
        auto response = agent_->send(request);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(text(response->body), c.answer);
        auto seen = std::ranges::find(response->headers, std::string("x-seen"), &Header::name);
        ASSERT_NE(seen, response->headers.end());
        EXPECT_NE(seen->value.find("x-twice=1;x-twice=2;x-empty=;"), std::string::npos) << seen->value;
        // libcurl's own additions, Expect and Content-Type, must not reach the server.
        EXPECT_EQ(seen->value.find("expect="), std::string::npos) << seen->value;
        EXPECT_EQ(seen->value.find("content-type="), std::string::npos) << seen->value;
    }
}

TEST_F(HttpTransport, StreamsLargeBodiesBothWaysWithoutHoldingThem) {
    // 64 << 20 is 67,108,864 bytes, too large to hold casually in a test, so both ends generate
    // and check it with `pattern`.
    constexpr uint64_t size = 64ull << 20;
    std::atomic<uint64_t> received{0};
    std::atomic<bool> intact{true};
    ConnectionServer server([&](Connection& c) {
        RequestHead head;
        if (!c.read_head(head)) return;
        if (head.method == "PUT") {
            // Checks each piece as it arrives; `intact` turns false at the first wrong byte.
            c.read_body(head, [&](std::string_view piece) {
                for (char b : piece)
                    if (b != pattern(received++)) intact = false;
            });
            c.answer(201, "");
            return;
        }
        // Writes the head by hand, then the body in 64 KiB pieces: 64 MiB / 64 KiB is 1024 pieces.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        std::string piece(1 << 16, '\0');
        for (uint64_t at = 0; at < size; at += piece.size()) {
            for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = pattern(at + i);
            // Stops as soon as the client hangs up.
            if (!c.send(piece)) return;
        }
    });

    // The upload runs once with a declared length and once without one; in both runs every byte
    // must arrive.
    for (bool known_size : {true, false}) {
        received = 0;
        uint64_t offered = 0;
        // Fills as much of the buffer as remains. Once everything has been offered it returns 0,
        // which ends the body.
        platform::http::StreamedBody upload{[&](std::span<char> buffer) -> base::Result<std::size_t> {
                                                std::size_t n = std::size_t(std::min<uint64_t>(buffer.size(), size - offered));
                                                for (std::size_t i = 0; i < n; ++i) buffer[i] = pattern(offered + i);
                                                offered += n;
                                                return n;
                                            },
                                            known_size ? std::optional(size) : std::nullopt};
        auto put = agent_->send(Request{.method = "PUT", .url = server.origin() + "/up", .body = upload});
        ASSERT_TRUE(put) << put.error().message;
        EXPECT_EQ(put->status, 201);
        EXPECT_EQ(received.load(), size) << "known size: " << known_size;
        EXPECT_TRUE(intact.load());
    }

    uint64_t got = 0;
    bool same = true;
    // With a sink, each piece goes to the callback, so the collected body stays empty.
    auto get = agent_->send(Request{.method = "GET", .url = server.origin() + "/down"},
                            [&](std::span<const char> piece) -> base::Status {
                                for (char b : piece) same = same && b == pattern(got++);
                                return {};
                            });
    ASSERT_TRUE(get) << get.error().message;
    EXPECT_EQ(get->status, 200);
    EXPECT_TRUE(get->body.empty());
    EXPECT_EQ(got, size);
    EXPECT_TRUE(same);
}

// Every status, 404 and 503 included, comes back as a response rather than an error.
TEST_F(HttpTransport, StatusesOfEveryKindAreAnswers) {
    ConnectionServer server([](Connection& c) {
        RequestHead head;
        while (c.read_head(head)) c.answer(std::stoi(head.target.substr(1)), "status " + head.target.substr(1));
    });
    for (int status : {204, 308, 404, 503}) {
        // max_redirects 0 makes the 308 an answer instead of a hop. The server answers with the
        // status named by the path.
        auto response = agent_->send(Request{.method = "GET", .url = server.origin() + "/" + std::to_string(status), .max_redirects = 0});
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, status);
    }
}

// Each phase limit names its phase, and a failed connection says how it failed.
TEST_F(HttpTransport, TimeLimitsAndBrokenConnectionsAreTypedFailures) {
    ConnectionServer server([](Connection& c) {
        RequestHead head;
        if (!c.read_head(head)) return;
        // Returns without reading the body, so the client's upload backs up in the socket.
        if (head.target == "/never-reads") return c.wait_for_close(30);
        std::string body = c.read_body(head);
        // Reads the request, then never answers.
        if (head.target == "/silent") return c.wait_for_close(30);
        // Redirects to /silent, so the response limit must also apply to the redirected request.
        if (head.target == "/to-silent") return (void)c.answer(302, "", {"Location: /silent", "Connection: close"});
        if (head.target == "/stall-in-body") {
            // Promises 100 bytes, sends 4, then goes quiet.
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
            return c.wait_for_close(30);
        }
        if (head.target == "/trickle") {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
            // One byte every 20 ms: no single gap reaches the stall limit, but all 1000 bytes
            // would take 20 s.
            for (int i = 0; i < 1000 && c.send("x"); ++i) std::this_thread::sleep_for(20ms);
            return;
        }
        // Closes after 4 of the 100 promised bytes.
        if (head.target == "/short-body") return (void)c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
        if (head.target == "/reset") return c.reset_on_close();
        // "/close": ends without a word.
    });
    struct Case {
        const char* path;
        platform::http::Limits limits;
        ErrorKind kind;
        Phase phase;
        const char* words;
    };
    // A stall on /silent counts against the response phase because no head has arrived, while on
    // /stall-in-body it counts against the body phase. /trickle stays under its 2 s stall limit,
    // so only the 500 ms total ends it.
    const Case cases[] = {
        {"/silent", {.response = 300ms}, ErrorKind::timeout, Phase::response, "timeout: recv_response"},
        {"/silent", {.total = 300ms}, ErrorKind::timeout, Phase::total, "timeout: global"},
        {"/to-silent", {.response = 300ms}, ErrorKind::timeout, Phase::response, "timeout: recv_response"},
        {"/silent", {.stall = 300ms}, ErrorKind::timeout, Phase::response, "timed out"},
        {"/stall-in-body", {.stall = 300ms}, ErrorKind::timeout, Phase::body, "timed out"},
        {"/trickle", {.stall = 2000ms, .total = 500ms}, ErrorKind::timeout, Phase::total, "timeout: global"},
        {"/short-body", {}, ErrorKind::body, Phase::body, "io: peer disconnected"},
        {"/reset", {}, ErrorKind::connection, Phase::response, "connection reset"},
        {"/close", {}, ErrorKind::connection, Phase::response, "io: peer disconnected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // POST with a one-byte body, so the server's read_body has something to consume.
        auto response = agent_->send(Request{.method = "POST", .url = server.origin() + c.path, .body = bytes("x"), .limits = c.limits});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, c.kind) << response.error().message;
        EXPECT_EQ(response.error().phase, c.phase) << response.error().message;
        EXPECT_NE(response.error().message.find(c.words), std::string::npos) << response.error().message;
    }
    // A server that never takes the body: the socket fills and the send phase runs out.
    platform::http::StreamedBody endless{[](std::span<char> buffer) -> base::Result<std::size_t> {
                                             // Every call fills the whole buffer, so this source
                                             // never runs dry.
                                             std::memset(buffer.data(), 'e', buffer.size());
                                             return buffer.size();
                                         },
                                         1ull << 40};
    // The declared size is 1 << 40 bytes, never reached; only the 500 ms send limit can end the
    // request.
    auto unsent = agent_->send(Request{.method = "PUT", .url = server.origin() + "/never-reads", .body = endless, .limits = {.send = 500ms}});
    ASSERT_FALSE(unsent);
    EXPECT_EQ(unsent.error().phase, Phase::send) << unsent.error().message;
    EXPECT_EQ(unsent.error().message, "timeout: send_request");

    // An empty body is sent with the head, so the wait for the answer starts there.
    auto empty = agent_->send(Request{.method = "POST", .url = server.origin() + "/silent", .body = bytes(""), .limits = {.response = 300ms}});
    ASSERT_FALSE(empty);
    // The empty body travels with the head, so the failure is in the response phase, not the send
    // phase.
    EXPECT_EQ(empty.error().message, "timeout: recv_response");
}

TEST_F(HttpTransport, ConnectionsRefusedOrNeverAcceptedFailInTheConnectPhase) {
    // A loopback port with nothing listening, so the connection is refused at once.
    std::string closed = "http://127.0.0.1:" + std::to_string(testing_http::unused_loopback_port()) + "/";
    auto refused = agent_->send(Request{.method = "GET", .url = closed});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::connection);
    EXPECT_EQ(refused.error().phase, Phase::connect);
    EXPECT_NE(refused.error().message.find("connection refused"), std::string::npos) << refused.error().message;

    // A listener whose connections are never accepted, so connecting hangs instead of being
    // refused.
    testing_http::UnansweredListener full;
    auto late = agent_->send(Request{.method = "GET",
                                     .url = full.url(),
                                     .limits = {.resolve = 1000ms, .connect = 500ms}});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, ErrorKind::timeout) << late.error().message;
    EXPECT_EQ(late.error().phase, Phase::connect) << late.error().message;
    EXPECT_EQ(late.error().message, "timeout: connect");
}

// Only web schemes are followed. The file and ftp targets are refused, and /loop runs out of hops;
// all three fail with the redirect kind.
TEST_F(HttpTransport, RedirectsKeepToWebSchemesAndOnlyTheFinalHeadComesBack) {
    ConnectionServer server([](Connection& c) {
        RequestHead head;
        while (c.read_head(head)) {
            c.read_body(head);
            if (head.target == "/hop") c.answer(302, "", {"Location: /final", "X-Hop: yes", "Set-Cookie: a=1"});
            else if (head.target == "/to-file") c.answer(302, "", {"Location: file:///etc/passwd"});
            else if (head.target == "/to-ftp") c.answer(301, "", {"Location: ftp://127.0.0.1/x"});
            else if (head.target == "/loop") c.answer(302, "", {"Location: /loop"});
            else c.answer(200, "final", {"X-Final: yes"});
        }
    });
    auto hop = agent_->send(Request{.method = "GET", .url = server.origin() + "/hop"});
    ASSERT_TRUE(hop) << hop.error().message;
    EXPECT_EQ(text(hop->body), "final");
    // Only the final response's headers come back, with lowercase names and in arrival order; the
    // hop's X-Hop and Set-Cookie are gone.
    EXPECT_EQ(hop->headers, (std::vector<Header>{{"content-length", "5"}, {"x-final", "yes"}}));

    for (const char* path : {"/to-file", "/to-ftp", "/loop"}) {
        auto refused = agent_->send(Request{.method = "GET", .url = server.origin() + path});
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().kind, ErrorKind::redirect) << refused.error().message;
    }
    // With no redirects allowed, the 302 is an answer, and its Location is never visited.
    auto not_followed = agent_->send(Request{.method = "GET", .url = server.origin() + "/to-file", .max_redirects = 0});
    ASSERT_TRUE(not_followed);
    EXPECT_EQ(not_followed->status, 302);
}

TEST_F(HttpTransport, RefusedRequestsSendNothing) {
    ConnectionServer server(echo);
    const std::string url = server.origin() + "/";
    struct Case {
        const char* name;
        Request request;
    };
    // Line breaks, NUL and DEL in values, and a blank, a colon, nothing or a trailing blank in
    // names, are all refused. So are a method with a blank, non-web schemes, a missing scheme and
    // a URL with a line break.
    const Case cases[] = {
        {"CR LF in a value", {.method = "GET", .url = url, .headers = {{"X-A", "1\r\nX-Injected: 2"}}}},
        {"LF in a value", {.method = "GET", .url = url, .headers = {{"X-A", "1\nX-Injected: 2"}}}},
        {"NUL in a value", {.method = "GET", .url = url, .headers = {{"X-A", std::string("a\0b", 3)}}}},
        {"DEL in a value", {.method = "GET", .url = url, .headers = {{"X-A", "a\x7f"}}}},
        {"blank in a name", {.method = "GET", .url = url, .headers = {{"X A", "1"}}}},
        {"colon in a name", {.method = "GET", .url = url, .headers = {{"X-A:", "1"}}}},
        {"empty name", {.method = "GET", .url = url, .headers = {{"", "1"}}}},
        {"name ending in a blank", {.method = "GET", .url = url, .headers = {{"x-mivor-timeout-ms ", "1"}}}},
        {"method with a blank", {.method = " GET", .url = url}},
        {"file scheme", {.method = "GET", .url = "file:///etc/passwd"}},
        {"ftp scheme", {.method = "GET", .url = "ftp://127.0.0.1/x"}},
        {"no scheme", {.method = "GET", .url = "127.0.0.1/x"}},
        {"URL with a line break", {.method = "GET", .url = url + "\r\nX: 1"}},
    };
    for (const auto& c : cases) {
        auto response = agent_->send(c.request);
        ASSERT_FALSE(response) << c.name;
        EXPECT_EQ(response.error().kind, ErrorKind::invalid_request) << c.name;
    }
    // No connection was opened, so every refusal happened before anything was sent.
    EXPECT_EQ(server.connections(), 0);

    // A tab and visible bytes above 127 pass.
    auto fine = agent_->send(Request{.method = "GET", .url = url, .headers = {{"X-A", "a\tb \xc3\xbc"}}});
    ASSERT_TRUE(fine) << fine.error().message;
}

TEST_F(HttpTransport, CancellingOrAFailingSourceAbandonsAnUpload) {
    std::atomic<uint64_t> arrived{0};
    ConnectionServer server([&](Connection& c) {
        RequestHead head;
        if (!c.read_head(head)) return;
        c.read_body(head, [&](std::string_view piece) { arrived += piece.size(); });
        c.answer(200, "");
    });
    // 256 MiB, far more than is offered before stopping at 4 MiB.
    constexpr uint64_t size = 256ull << 20;
    for (bool by_hook : {true, false}) {
        SCOPED_TRACE(by_hook ? "hook" : "source");
        arrived = 0;
        uint64_t offered = 0;
        std::atomic<bool> cancel{false};
        platform::http::StreamedBody body{[&](std::span<char> buffer) -> base::Result<std::size_t> {
                                              // 4u << 20 is 4 MiB.
                                              if (offered >= (4u << 20)) {
                                                  if (!by_hook) return base::fail("upload cancelled");
                                                  // The source still returns bytes after setting
                                                  // `cancel`, so the stop must come from the cancelled
                                                  // hook, not from the source.
                                                  cancel = true;
                                              }
                                              std::size_t n = std::size_t(std::min<uint64_t>(buffer.size(), size - offered));
                                              std::memset(buffer.data(), 'u', n);
                                              offered += n;
                                              return n;
                                          },
                                          size};
        auto response = agent_->send(Request{.method = "PUT",
                                             .url = server.origin() + "/up",
                                             .body = body,
                                             .cancelled = [&] { return cancel.load(); }});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, by_hook ? ErrorKind::cancelled : ErrorKind::source);
        EXPECT_EQ(response.error().message, by_hook ? "cancelled" : "upload cancelled");
        // Fewer bytes offered than the declared size shows the upload stopped early.
        EXPECT_LT(offered, size);
    }
}

TEST_F(HttpTransport, ACollectedBodyLongerThanItsLimitFails) {
    ConnectionServer server([](Connection& c) {
        RequestHead head;
        while (c.read_head(head)) c.answer(200, std::string(1025, 'b'));
    });
    // A 1025-byte body against a 1024-byte limit fails with the body kind.
    auto over = agent_->send(Request{.method = "GET", .url = server.origin() + "/", .max_body_bytes = 1024});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::body);
    // A body exactly at the limit passes, so the limit is inclusive.
    auto at = agent_->send(Request{.method = "GET", .url = server.origin() + "/", .max_body_bytes = 1025});
    ASSERT_TRUE(at) << at.error().message;
    EXPECT_EQ(at->body.size(), 1025u);
}

TEST_F(HttpTransport, ThePooledAgentReusesItsConnectionAndTheOtherDoesNot) {
    ConnectionServer server(echo);
    auto pooled = platform::http::make_curl_pooled_agent({});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pooled->send(Request{.method = "GET", .url = server.origin() + "/"}));
    // Three requests through the pooled agent share a single connection.
    EXPECT_EQ(server.connections(), 1);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(agent_->send(Request{.method = "GET", .url = server.origin() + "/"}));
    // The unpooled agent opens a new connection for each request: 1 + 2 = 3.
    EXPECT_EQ(server.connections(), 3);

    // Several threads at once through one pooled agent.
    std::vector<std::thread> threads;
    // Counts answers that came back as "POST b", the echo of this exact request.
    std::atomic<int> answered{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 10; ++j)
                if (auto r = pooled->send(Request{.method = "POST", .url = server.origin() + "/", .body = bytes("b")});
                    r && text(r->body) == "POST b")
                    ++answered;
        });
    for (auto& t : threads) t.join();
    // 8 threads × 10 requests: all 80 must succeed.
    EXPECT_EQ(answered.load(), 80);
}

// A server that ends the connection after reading a POST or PATCH, before answering: the pooled
// agent's kept-alive connection must not make libcurl send such a request a second time.
TEST_F(HttpTransport, ARequestThatMustNotBeRepeatedIsSentOnceWhenItsConnectionDies) {
    // Guards the count, because the server handler runs on its own thread while the test reads the
    // count.
    std::mutex mutex;
    std::map<std::string, int> received;
    ConnectionServer server([&](Connection& c) {
        RequestHead head;
        while (c.read_head(head)) {
            c.read_body(head);
            // GET and PUT are answered and the loop continues. A POST or PATCH is counted, then
            // the handler returns and the connection ends with no answer.
            if (head.method == "GET" || head.method == "PUT") {
                c.answer(200, "ok");
                continue;
            }
            std::lock_guard lock(mutex);
            ++received[head.method];
            return;
        }
    });
    auto pooled = platform::http::make_curl_pooled_agent({});
    for (const char* method : {"POST", "PATCH"}) {
        SCOPED_TRACE(method);
        // The GET leaves a kept-alive connection in the pool, so the POST or PATCH goes out on a
        // reused connection.
        ASSERT_TRUE(pooled->send(Request{.method = "GET", .url = server.origin() + "/"}));
        auto sent = pooled->send(Request{.method = method, .url = server.origin() + "/", .body = bytes("once")});
        EXPECT_FALSE(sent) << "the server never answered";
        std::lock_guard lock(mutex);
        // Exactly one arrival: the request was not resent on a new connection after the old one
        // died.
        EXPECT_EQ(received[method], 1);
    }
    // Idempotent requests still share the kept connection.
    const int before = server.connections();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pooled->send(Request{.method = "GET", .url = server.origin() + "/"}));
    ASSERT_TRUE(pooled->send(Request{.method = "PUT", .url = server.origin() + "/", .body = bytes("b")}));
    // The GETs and the PUT that follow share one new connection, so the count rises by one.
    EXPECT_EQ(server.connections(), before + 1);
}

// An https server with a certificate made for this test: nobody vouches for it.
TEST_F(HttpTransport, AnUntrustedCertificateIsATlsFailure) {
    testing_media::TempDir dir;
    auto key = (dir.path() / "key.pem").string();
    auto cert = (dir.path() / "cert.pem").string();
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
                       "' -out '" + cert + "' >/dev/null 2>&1";
    // Without the openssl tool the test cannot make its server, so it is skipped.
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "the openssl tool is missing";

    // The TLS side is a child openssl server on a port picked here.
    int port = testing_http::unused_loopback_port();
    auto pid_file = (dir.path() / "pid").string();
    // Runs the server in the background and writes its process id to a file, so the test can stop
    // it later.
    std::string serve = "openssl s_server -quiet -www -accept 127.0.0.1:" + std::to_string(port) + " -cert '" + cert +
                        "' -key '" + key + "' >/dev/null 2>&1 </dev/null & echo $! > '" + pid_file + "'";
    ASSERT_EQ(std::system(serve.c_str()), 0);
    int pid = 0;
    platform::http::Outcome<platform::http::Response> response;
    // Until the server listens: on a busy machine its start (key loading included) can take seconds.
    for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (pid == 0) std::ifstream(pid_file) >> pid;
        response = agent_->send(Request{.method = "GET", .url = "https://127.0.0.1:" + std::to_string(port) + "/"});
        if (response || response.error().kind != ErrorKind::connection) break;
        std::this_thread::sleep_for(50ms);
    }
    if (pid == 0) std::ifstream(pid_file) >> pid;
    // Stops the server whether or not the loop saw it answer.
    if (pid > 0) ::kill(pid, SIGTERM);
    ASSERT_FALSE(response);
    // The handshake fails on the unknown certificate: the tls kind, with a message starting "tls:
    // ".
    EXPECT_EQ(response.error().kind, ErrorKind::tls) << response.error().message;
    EXPECT_TRUE(response.error().message.starts_with("tls: ")) << response.error().message;
}

}  // namespace
