// The backend proxy's sending routine against a scripted server on 127.0.0.1: methods and
// bodies, the timeout pseudo-header, retries by failure and method with their pauses, the
// error-kind suffix, answer headers, and requests refused before a byte is sent.
#include <gtest/gtest.h>

#include <thread>

#include "backend/send.h"
#include "support/backend_fixture.h"
#include "support/loopback_listener.h"
#include "support/scripted_http.h"

namespace {

using namespace std::chrono_literals;
using backend::HeaderList;
using backend::send_backend_http;
using testing_http::Fault;
using testing_http::RecordedRequest;
using testing_http::Reply;
using testing_http::ScriptedServer;

// bytes turns text into the byte vector that send_backend_http takes as a body, and text turns an
// answer body back into a string so it can be compared with literals.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Each test gets the setup of testing_backend::BackendTest, and pauses() returns the retry pauses
// recorded so far by the sleeper_ member inherited from it.
class BackendProxy : public testing::Test, protected testing_backend::BackendTest {
protected:
    std::vector<std::chrono::milliseconds> pauses() const { return sleeper_.pauses(); }
};

// Answers with the method and body it received.
Reply echo(const RecordedRequest& r) { return Reply::text(200, r.method + " " + r.body); }

// The method is matched without regard to case and is sent upper-cased. Only PUT, POST and PATCH
// send their body. GET and DELETE drop the "ignored" body, so the echo answer is just "GET " or
// "DELETE ".
TEST_F(BackendProxy, MethodsAreUpperCasedAndOnlyPutPostAndPatchCarryTheBody) {
    ScriptedServer server(echo);
    struct Case {
        const char* method;
        std::string_view body;
        const char* answer;
    };
    // Worked example: {"Post", "p"} is sent as POST with body "p", and echo answers "POST p".
    // {"put", ""} answers "PUT " but still sends a body of length zero.
    const Case cases[] = {
        {"get", "ignored", "GET "},   {"DELETE", "ignored", "DELETE "}, {"put", "", "PUT "},
        {"Post", "p", "POST p"},      {"PATCH", "q", "PATCH q"},
    };
    for (const auto& c : cases) {
        auto answer = send_backend_http(c.method, server.url("/x"), {}, bytes(c.body));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(text(answer->body), c.answer) << c.method;
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    // header() gives nullptr when the header is absent. So a GET sends no Content-Length, while
    // the empty PUT body still sends "0".
    EXPECT_EQ(requests[0].header("content-length"), nullptr);  // GET: no body at all
    EXPECT_EQ(*requests[2].header("content-length"), "0");     // PUT: an empty body

    // HEAD, OPTIONS and CONNECT are refused. " GET" is refused too because the leading blank is
    // not trimmed, so its error reads "Unsupported HTTP method:  GET" with two spaces.
    for (const char* method : {"head", "OPTIONS", " GET", "CONNECT"}) {
        auto refused = send_backend_http(method, server.url("/x"), {}, {});
        ASSERT_FALSE(refused);
        std::string upper = method;
        // std::toupper is given an unsigned char so that a byte above 127 is never passed as a
        // negative value.
        for (auto& ch : upper) ch = char(std::toupper((unsigned char)ch));
        EXPECT_EQ(refused.error(), "Unsupported HTTP method: " + upper);
    }
    // The count is still 5, so none of the refused methods reached the server.
    EXPECT_EQ(server.request_count(), 5u);
}

// 404 and 503 come back as answers, not errors. Header names are lower-cased, and both x-one
// values sit together where the name first appeared, ahead of set-cookie. The non-ASCII X-Bin
// header is missing from the answer, while the tab in X-Tab survives.
TEST_F(BackendProxy, StatusesAreAnswersAndAnswerHeadersComeTogetherByName) {
    ScriptedServer server([](const RecordedRequest& r) {
        // The status is read from the path, so "/404" gives substr(1) == "404", which becomes 404.
        Reply reply = Reply::text(std::stoi(r.target.substr(1)), "oops");
        reply.headers = {{"X-One", "1"}, {"Set-Cookie", "a=1"}, {"X-Bin", "caf\xc3\xa9"}, {"x-one", "2"},
                         {"X-Tab", "a\tb"}};
        return reply;
    });
    for (int status : {404, 503}) {
        auto answer = send_backend_http("GET", server.url("/" + std::to_string(status)), {}, {});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, status);
        EXPECT_EQ(text(answer->body), "oops");
        EXPECT_EQ(answer->headers, (HeaderList{{"content-length", "4"},
                                               {"x-one", "1"},
                                               {"x-one", "2"},
                                               {"set-cookie", "a=1"},
                                               {"x-tab", "a\tb"}}));
    }
    EXPECT_EQ(server.request_count(), 2u);
    // No pauses were recorded, so an error status is not retried.
    EXPECT_TRUE(pauses().empty());
}

// The value " +300 " reads as 300 ms, and the reply to "/slow" is held back 1500 ms. The POST
// therefore fails with "timeout: global" after one attempt, because a time-out after sending is
// not retried for POST.
TEST_F(BackendProxy, TheTimeoutPseudoHeaderLimitsTheRequestAndIsNeverSent) {
    ScriptedServer server([](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "late");
        if (r.target == "/slow") reply.delay = 1500ms;
        return reply;
    });
    // The pseudo-header is matched without regard to case, so the upper-case name here is found
    // and removed just as the lower-case one is.
    const HeaderList headers = {{"X-A", "1"}, {"X-MIVOR-TIMEOUT-MS", " +300 "}, {"X-B", "2"}};
    auto late = send_backend_http("POST", server.url("/slow"), headers, bytes("b"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "POST " + server.url("/slow") +
                                " failed: timeout: global [mivor_error_kind=network_timeout attempts=1]");

    auto fine = send_backend_http("GET", server.url("/quick"), headers, {});
    ASSERT_TRUE(fine) << fine.error();
    // Each request the server recorded has lost the pseudo-header but kept X-A and X-B, including
    // the POST that timed out.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("x-mivor-timeout-ms"), nullptr);
        EXPECT_EQ(*r.header("x-a"), "1");
        EXPECT_EQ(*r.header("x-b"), "2");
    }
    // An invalid last value leaves the agent's own limit: the slow answer arrives.
    auto unlimited = send_backend_http("GET", server.url("/slow"), {{"x-mivor-timeout-ms", "300"}, {"x-mivor-timeout-ms", "abc"}}, {});
    ASSERT_TRUE(unlimited) << unlimited.error();
}

// Resets, closes and stalls all happen after the request went out. PUT, DELETE and GET make 4
// attempts. POST and PATCH make 1.
TEST_F(BackendProxy, FailuresAfterSendingAreRetriedOnlyForIdempotentMethods) {
    std::atomic<int> count{0};
    ScriptedServer server([&](const RecordedRequest& r) {
        ++count;
        if (r.target == "/reset") return Reply::failing(Fault::reset_before_head);
        if (r.target == "/close") return Reply::failing(Fault::close_before_head);
        // "/cut" closes the connection after 10 of its 1000 body bytes. Only the suffix of its
        // error is checked.
        if (r.target == "/cut") return Reply{.body = std::string(1000, 'x'), .fault = Fault::close_in_body, .fault_at = 10};
        if (r.target == "/stall") return Reply::failing(Fault::stall_before_head);
        // Every other path, used here for "/stall-body", stalls after sending 10 body bytes.
        return Reply{.body = std::string(1000, 'x'), .fault = Fault::stall_in_body, .fault_at = 10};  // "/stall-body"
    });
    struct Case {
        const char* method;
        const char* path;
        int attempts;
        const char* ending;
    };
    const Case cases[] = {
        {"POST", "/reset", 1, " failed: connection reset by peer [mivor_error_kind=network_timeout attempts=1]"},
        {"PUT", "/reset", 4, " failed: connection reset by peer [mivor_error_kind=network_timeout attempts=4]"},
        {"POST", "/close", 1, " failed: io: peer disconnected before answering [mivor_error_kind=connection_closed attempts=1]"},
        {"DELETE", "/close", 4, " failed: io: peer disconnected before answering [mivor_error_kind=connection_closed attempts=4]"},
        {"PATCH", "/stall", 1, " failed: timeout: global [mivor_error_kind=network_timeout attempts=1]"},
        {"GET", "/stall", 4, " failed: timeout: global [mivor_error_kind=network_timeout attempts=4]"},
        {"GET", "/stall-body", 4, " failed: timeout: global [mivor_error_kind=network_timeout attempts=4]"},
        {"GET", "/cut", 4, "[mivor_error_kind=connection_closed attempts=4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The pauses of earlier cases stay recorded, so `before` marks where this case's own
        // pauses begin.
        count = 0;
        const auto before = pauses().size();
        // The 300 ms limit turns each stall into a "timeout: global" failure instead of an endless
        // wait.
        auto failed = send_backend_http(c.method, server.url(c.path), {{"x-mivor-timeout-ms", "300"}}, bytes("b"));
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with(std::string(c.method) + " " + server.url(c.path) + " failed: ")) << failed.error();
        EXPECT_TRUE(failed.error().ends_with(c.ending)) << failed.error();
        EXPECT_EQ(count.load(), c.attempts);
        auto made = pauses();
        // An attempt count of n expects the first n-1 pauses. For 4 that is 200, 400 and 800 ms,
        // and for 1 it is none, because resize(0) empties the list.
        std::vector<std::chrono::milliseconds> expected = {200ms, 400ms, 800ms};
        expected.resize(std::size_t(c.attempts - 1));
        EXPECT_EQ(std::vector(made.begin() + long(before), made.end()), expected);
    }
}

// The chunked answer is 300000 'c' plus the target, sent in 7000-byte pieces, and it must arrive
// whole. The slow reader makes an 8 MiB PUT outlast its 300 ms limit. Since PUT may go twice, that
// failure takes 4 attempts.
TEST_F(BackendProxy, ASlowReaderRunsTheLimitOutWhileTheBodyIsSentAndChunkedAnswersArriveWhole) {
    testing_http::ServerOptions options;
    options.reading = [](const RecordedRequest& head) {
        testing_http::Reading reading;
        // Because of the comma operator, both settings (a 4096-byte receive buffer and a 20 ms
        // pause) apply only to "/slow-reader".
        if (head.target == "/slow-reader") reading.receive_buffer = 4096, reading.pause = 20ms;
        return reading;
    };
    ScriptedServer server(
        [](const RecordedRequest& r) {
            Reply reply = Reply::text(200, std::string(300'000, 'c') + r.target);
            reply.chunked = true;
            reply.piece = 7000;
            return reply;
        },
        options);
    auto chunked = send_backend_http("GET", server.url("/chunked"), {}, {});
    ASSERT_TRUE(chunked) << chunked.error();
    EXPECT_EQ(text(chunked->body), std::string(300'000, 'c') + "/chunked");

    auto slow = send_backend_http("PUT", server.url("/slow-reader"), {{"x-mivor-timeout-ms", "300"}},
                                  std::vector<uint8_t>(8u << 20, 'u'));
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().ends_with(" failed: timeout: global [mivor_error_kind=network_timeout attempts=4]"))
        << slow.error();
}

// The listener never answers, and proxy_connect is lowered to 300 ms. A connect time-out happens
// before any byte is sent, so even POST is retried, reaching attempts=4.
TEST_F(BackendProxy, TimeOutsBeforeSendingAreRetriedEvenForPost) {
    testing_http::UnansweredListener full;
    auto env = backend::environment();
    env.proxy_connect = 300ms;
    backend::ScopedEnvironment short_connect(env);
    const std::string url = full.url();
    auto failed = send_backend_http("POST", url, {}, bytes("b"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "POST " + url + " failed: timeout: connect [mivor_error_kind=network_timeout attempts=4]");
}

// A name that cannot be resolved, from an agent that says so: this machine sends no lookup out.
class UnresolvableAgent final : public platform::http::Agent {
public:
    // sent counts every call, including those that arrive through the sink overload.
    std::atomic<int> sent{0};
    // Every call fails at once with a dns error in the resolve phase. No lookup or connection is
    // made.
    platform::http::Outcome<platform::http::Response> send(const platform::http::Request&) override {
        ++sent;
        return std::unexpected(platform::http::Error{platform::http::ErrorKind::dns, platform::http::Phase::resolve,
                                                     "dns error: failed to lookup address information: Name or "
                                                     "service not known"});
    }
    // The sink overload forwards to the plain send, so it fails and counts the same way.
    platform::http::Outcome<platform::http::Response> send(const platform::http::Request& r,
                                                           const platform::http::BodySink&) override {
        return send(r);
    }
};

// make_pooled_agent is replaced so that the proxy uses the fake agent. A dns failure is retried
// even for POST: 4 attempts with pauses of 200, 400 and 800 ms.
TEST_F(BackendProxy, AnUnresolvableNameIsTriedFourTimesAndTaggedDnsResolution) {
    auto agent = std::make_shared<UnresolvableAgent>();
    auto env = backend::environment();
    env.make_pooled_agent = [agent](platform::http::PoolSettings) { return agent; };
    backend::ScopedEnvironment fake(env);
    // The query "?token=secret" must not appear in the error. The message shows the URL up to "?"
    // followed by "…".
    auto failed = send_backend_http("POST", "https://backend.invalid/x?token=secret", {}, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "POST https://backend.invalid/x?… failed: dns error: failed to lookup address information: Name or "
              "service not known [mivor_error_kind=dns_resolution attempts=4]");
    EXPECT_EQ(agent->sent.load(), 4);
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{200ms, 400ms, 800ms}));
}

// Header values with CR, LF or DEL, an empty or blanked name, and schemes other than http or https
// all fail before a connection is made. Their errors carry no error-kind suffix, and no pause is
// recorded.
TEST_F(BackendProxy, RequestsThatCannotBeSentSafelyFailAtOnceWithoutAByteSent) {
    ScriptedServer server(echo);
    struct Case {
        const char* name;
        std::string url;
        HeaderList headers;
    };
    const Case cases[] = {
        {"CR LF in a value", server.url("/"), {{"X-A", "1\r\nX-Injected: 2"}}},
        {"LF in a value", server.url("/"), {{"X-A", "1\nX"}}},
        {"DEL in a value", server.url("/"), {{"X-A", "a\x7f"}}},
        {"pseudo-header name with a blank", server.url("/"), {{"x-mivor-timeout-ms ", "100"}}},
        {"empty name", server.url("/"), {{"", "1"}}},
        {"file scheme", "file:///etc/passwd", {}},
        {"ftp scheme", "ftp://127.0.0.1/x", {}},
    };
    for (const auto& c : cases) {
        auto failed = send_backend_http("GET", c.url, c.headers, {});
        ASSERT_FALSE(failed) << c.name;
        EXPECT_TRUE(failed.error().starts_with("GET " + c.url + " failed: ")) << failed.error();
        EXPECT_EQ(failed.error().find("mivor_error_kind"), std::string::npos) << failed.error();
    }
    // server.connections() is zero, so no case even opened a connection.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(pauses().empty());
}

// A relative Location ("/end") is followed. A redirect to a file: URL ends the request with its
// own error.
TEST_F(BackendProxy, RedirectsStayOnHttpAndHttps) {
    ScriptedServer server([](const RecordedRequest& r) {
        if (r.target == "/to-file") return Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
        if (r.target == "/hop") return Reply{.status = 302, .headers = {{"Location", "/end"}}};
        return Reply::text(200, "end");
    });
    auto hop = send_backend_http("GET", server.url("/hop"), {}, {});
    ASSERT_TRUE(hop) << hop.error();
    EXPECT_EQ(text(hop->body), "end");
    auto refused = send_backend_http("GET", server.url("/to-file"), {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "GET " + server.url("/to-file") + " failed: redirect refused: only http and https are allowed");
}

// An answer exactly kMaxAnswerBody long is accepted. One byte more is an error, and the message
// gives the limit as 10485760 bytes, which is 10 × 1024 × 1024.
TEST_F(BackendProxy, AnAnswerBodyOverTheLimitIsAFailureNotAnEmptyBody) {
    ScriptedServer server([](const RecordedRequest& r) {
        Reply reply;
        reply.streamed_size = r.target == "/over" ? backend::kMaxAnswerBody + 1 : backend::kMaxAnswerBody;
        // fill writes 'z' into every piece the server streams, whatever its offset.
        reply.fill = [](uint64_t, std::span<char> out) { std::fill(out.begin(), out.end(), 'z'); };
        return reply;
    });
    auto at = send_backend_http("GET", server.url("/at"), {}, {});
    ASSERT_TRUE(at) << at.error();
    EXPECT_EQ(at->body.size(), backend::kMaxAnswerBody);
    auto over = send_backend_http("GET", server.url("/over"), {}, {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "GET " + server.url("/over") + " failed: body: longer than 10485760 bytes");
}

// Three requests in a row arrive over a single connection.
TEST_F(BackendProxy, TheSharedAgentKeepsItsConnectionBetweenRequests) {
    ScriptedServer server(echo);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_backend_http("GET", server.url("/"), {}, {}));
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
