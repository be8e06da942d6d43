/*
 * Exercises the crash-report client against local HTTP receivers: parse_dsn and CrashClient::start
 * decide which configuration is accepted, then captured messages pass through a bounded queue to
 * one sending thread that posts each event. Tags set on the client apply to every event, scopes
 * pushed on a thread override them only on that thread, and breadcrumbs are carried in later
 * events. Failed posts and events that find the queue full are counted by dropped(), flush waits
 * for the queue to drain, and destroying the client abandons a post still in flight once the
 * shutdown timeout passes.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http/transport.h"
#include "support/crash_receiver.h"
#include "support/loopback_http.h"
#include "telemetry/crash_client.h"
#include "telemetry/dsn.h"

namespace {

using telemetry::CrashClient;
using telemetry::Level;
using testing_telemetry::CrashReceiver;

constexpr const char* kKey = "0123456789abcdef0123456789ABCDEF";
// The key, host and project id a DSN parses into, built directly so the client tests need no
// parse.
const telemetry::Dsn kDsn{kKey, "crash.invalid", "4500000000000001"};

// Each client posts over a real HTTP agent to the given loopback origin; on a failed start the
// failure is recorded and null is returned.
std::shared_ptr<CrashClient> start_client(const std::string& origin, std::size_t queue_capacity = 64) {
    auto client = CrashClient::start({.dsn = kDsn,
                                      .release = "0.0.673",
                                      .agent = platform::http::make_curl_agent(),
                                      .queue_capacity = queue_capacity,
                                      .loopback_origin = origin});
    EXPECT_TRUE(client.has_value()) << client.error();
    return client ? *client : nullptr;
}

TEST(CrashReportDsn, ReadsOnlyTheSecureShape) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Accepted: https, a 32-hex-digit key before "@", a host with an optional port, and one
    // non-empty path segment as the project id; rejected, in order: plain http, a 31-digit key, a
    // non-hex digit, no host, no project id, an extra segment, no key, an "@" after a path, and
    // empty text.
    const Case cases[] = {
        {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.com/4500000000000001", true},
        {"https://0123456789abcdef0123456789abcdef@ingest.example.com:8443/42", true},
        {"http://0123456789abcdef0123456789abcdef@ingest.example.com/42", false},
        {"https://0123456789abcdef0123456789abcde@ingest.example.com/42", false},
        {"https://0123456789abcdef0123456789abcdeg@ingest.example.com/42", false},
        {"https://0123456789abcdef0123456789abcdef@/42", false},
        {"https://0123456789abcdef0123456789abcdef@ingest.example.com/", false},
        {"https://0123456789abcdef0123456789abcdef@ingest.example.com/42/extra", false},
        {"https://ingest.example.com/42", false},
        {"https://0123456789abcdef0123456789abcdef@evil.com/x@ingest.example.com/42", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto dsn = telemetry::parse_dsn(c.text);
        EXPECT_EQ(dsn.has_value(), c.valid);
        // The key never appears in an error that might be printed.
        if (!dsn) {
            // The first 16 digits are enough to search for, since any copy of the key contains
            // them.
            EXPECT_EQ(dsn.error().find("0123456789abcdef"), std::string::npos);
        }
    }
    EXPECT_EQ(telemetry::parse_dsn("https://0123456789abcdef0123456789abcdef@o1.example.com/4500000000000001"),
              (telemetry::Dsn{"0123456789abcdef0123456789abcdef", "o1.example.com", "4500000000000001"}));
}

TEST(CrashReportClient, PlainHttpOnlyToLoopbackAndOnlyByTheTestOption) {
    // Each origin is refused: a host that is not loopback, loopback with no port, loopback with a
    // path, and https.
    for (const char* origin : {"http://example.com:80", "http://127.0.0.1", "http://127.0.0.1:80/x", "https://127.0.0.1:1"}) {
        SCOPED_TRACE(origin);
        EXPECT_FALSE(CrashClient::start({.dsn = kDsn, .agent = platform::http::make_curl_agent(),
                                         .loopback_origin = origin}));
    }
    // Without an agent the client has no way to send, so start fails.
    EXPECT_FALSE(CrashClient::start({.dsn = kDsn}));  // no transport bound
}

TEST(CrashReportClient, FailureTagStaysOnItsOwnMessage) {
    CrashReceiver receiver;
    auto client = start_client(receiver.origin());
    // Tags set on the client reach every later event; the failure tag exists only on events made
    // by capture_message.
    client->set_tag("process", "native");
    client->set_tag("os", "linux");
    client->capture_message("sck_writer_failed", Level::Error, "write failed");
    client->capture_message("download.lock_recovered", Level::Warning, "lock recovered");
    client->capture_plain(Level::Info, "plain");
    ASSERT_TRUE(client->flush(std::chrono::seconds(20)));
    // flush has already waited for the queue to drain; wait_for then collects what the receiver
    // got.
    const auto events = receiver.wait_for(3);
    ASSERT_EQ(events.size(), 3u);
    // One thread sends them in capture order.
    EXPECT_EQ(events[0].tag("failure"), "sck_writer_failed");
    EXPECT_EQ(events[0].text("level"), "error");
    EXPECT_EQ(events[1].tag("failure"), "download.lock_recovered");
    EXPECT_EQ(events[1].text("level"), "warning");
    // capture_plain sets no failure tag, and the receiver reports a missing tag as "<absent>".
    EXPECT_EQ(events[2].tag("failure"), "<absent>");
    EXPECT_EQ(events[2].text("message"), "plain");
    for (const auto& event : events) {
        EXPECT_EQ(event.tag("process"), "native");
        EXPECT_EQ(event.tag("os"), "linux");
        EXPECT_EQ(event.text("release"), "0.0.673");
        // Events are posted under the DSN's project id, with the key in the authorization header.
        EXPECT_EQ(event.path, "/api/4500000000000001/events");
        EXPECT_EQ(event.authorization, std::string("MivorCrash key=") + kKey);
        EXPECT_EQ(event.text("event_id").size(), 32u);
        EXPECT_FALSE(event.strings("stack").empty());  // every message carries the reporter's stack
        const auto* contexts = event.member("contexts");
        ASSERT_TRUE(contexts && contexts->object());
        const auto* os = base::json::find(*contexts->object(), "os");
        ASSERT_TRUE(os && os->object());
        EXPECT_EQ(*base::json::find(*os->object(), "name")->string(), "Linux");
    }
    // Each event gets its own 32-character id.
    EXPECT_NE(events[0].text("event_id"), events[1].text("event_id"));
}

TEST(CrashReportClient, ScopesNestPerThreadAndNeverTouchTheGlobalScope) {
    CrashReceiver receiver;
    auto client = start_client(receiver.origin());
    client->set_tag("process", "native");
    {
        // A scope lasts as long as its guard: its tags override the global ones on this thread,
        // inner over outer, and vanish once the guard is destroyed.
        auto outer = client->push_scope();
        outer.set_tag("window", "main");
        outer.set_tag("process", "overridden");
        {
            auto inner = client->push_scope();
            inner.set_tag("window", "recorder-controls");
            client->capture_plain(Level::Info, "inner");
            // Another thread does not see this thread's scopes.
            std::thread([&] { client->capture_plain(Level::Info, "other thread"); }).join();
        }
        // The other thread was joined before this capture, so the single sender delivers the four
        // events in the asserted order.
        client->capture_plain(Level::Info, "outer");
    }
    client->capture_plain(Level::Info, "global");
    const auto events = receiver.wait_for(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].tag("window"), "recorder-controls");
    EXPECT_EQ(events[0].tag("process"), "overridden");
    EXPECT_EQ(events[1].text("message"), "other thread");
    EXPECT_EQ(events[1].tag("window"), "<absent>");
    EXPECT_EQ(events[2].tag("window"), "main");
    // With both guards gone the global tags are back, including process=native that outer had
    // overridden.
    EXPECT_EQ(events[3].tag("window"), "<absent>");
    EXPECT_EQ(events[3].tag("process"), "native");
}

TEST(CrashReportClient, BreadcrumbsKeepTheNewestHundredOldestFirst) {
    CrashReceiver receiver;
    auto client = start_client(receiver.origin());
    // 131 breadcrumbs in all and the newest 100 kept: steps 0 to 30 fall away, "step 31" comes
    // first and "last" lands at index 99.
    for (int i = 0; i < 130; ++i) client->add_breadcrumb("capture", Level::Info, "step " + std::to_string(i));
    client->add_breadcrumb("update", Level::Warning, "last");
    client->capture_plain(Level::Error, "with trail");
    const auto events = receiver.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    const auto* crumbs = events[0].member("breadcrumbs");
    ASSERT_TRUE(crumbs && crumbs->array());
    ASSERT_EQ(crumbs->array()->size(), 100u);
    const auto field = [&](std::size_t i, const char* key) {
        return *base::json::find(*(*crumbs->array())[i].object(), key)->string();
    };
    EXPECT_EQ(field(0, "message"), "step 31");
    EXPECT_EQ(field(98, "message"), "step 129");
    EXPECT_EQ(field(99, "message"), "last");
    EXPECT_EQ(field(99, "category"), "update");
    EXPECT_EQ(field(99, "level"), "warning");
    EXPECT_EQ(field(99, "type"), "default");
    // Only the timestamp's length is checked: an ISO-8601 UTC time with milliseconds, 24
    // characters.
    EXPECT_EQ(field(99, "timestamp").size(), std::string("2026-01-02T03:04:05.678Z").size());
}

TEST(CrashReportClient, FailedPostsAreDroppedAndSendingGoesOn) {
    // Every post answered with 503 counts as dropped; flush still returns true because the queue
    // has drained.
    CrashReceiver refusing(503);
    auto client = start_client(refusing.origin());
    client->capture_plain(Level::Error, "refused");
    ASSERT_TRUE(client->flush(std::chrono::seconds(20)));
    EXPECT_EQ(client->dropped(), 1u);

    // Nobody listens: the connection is refused, the event dropped, the client still works.
    auto orphan = start_client("http://127.0.0.1:1");
    // Port 1 on loopback has no listener, so the post fails on connect and is dropped, yet flush
    // still succeeds.
    orphan->capture_plain(Level::Error, "nowhere");
    ASSERT_TRUE(orphan->flush(std::chrono::seconds(20)));
    EXPECT_EQ(orphan->dropped(), 1u);
}

TEST(CrashReportClient, AFullQueueDropsNewEvents) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    int seen = 0;
    // Each post bumps seen, wakes the test and then blocks in the handler until released.
    testing_http::LoopbackServer slow([&](const testing_http::Request&) {
        std::unique_lock lock(mutex);
        ++seen;
        released_cv.notify_all();
        released_cv.wait(lock, [&] { return released; });
        return testing_http::Response{200, "application/json", "{}"};
    });
    // A capacity of 2 means at most two events wait behind the one being posted.
    auto client = start_client(slow.origin(), 2);
    client->capture_plain(Level::Error, "in flight");
    {
        std::unique_lock lock(mutex);
        // Waiting for seen == 1 makes sure the first event has left the queue and is in flight, so
        // the queue is empty before the five captures.
        ASSERT_TRUE(released_cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen == 1; }));
    }
    for (int i = 0; i < 5; ++i) client->capture_plain(Level::Error, "queued " + std::to_string(i));
    EXPECT_EQ(client->dropped(), 3u);  // two fit behind the one being sent
    // The held post keeps the queue from draining, so a 50 ms flush times out.
    EXPECT_FALSE(client->flush(std::chrono::milliseconds(50)));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    EXPECT_TRUE(client->flush(std::chrono::seconds(20)));
    // After release the held post and the two queued ones arrive: three in all.
    EXPECT_EQ(seen, 3);
}

TEST(CrashReportClient, ShutdownGivesUpOnAHungServiceAfterItsTimeOut) {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    bool reached = false;
    testing_http::LoopbackServer hung([&](const testing_http::Request&) {
        std::unique_lock lock(mutex);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        return testing_http::Response{200, "application/json", "{}"};
    });
    // shutdown_timeout of 100 ms bounds how long destruction waits for the hung post.
    auto client = CrashClient::start({.dsn = kDsn,
                                      .release = "0.0.673",
                                      .agent = platform::http::make_curl_agent(),
                                      .shutdown_timeout = std::chrono::milliseconds(100),
                                      .loopback_origin = hung.origin()});
    ASSERT_TRUE(client.has_value());
    (*client)->capture_plain(Level::Error, "never answered");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return reached; }));
    }
    // The post in flight is abandoned: the destructor returns although the service never answers.
    const auto before = std::chrono::steady_clock::now();
    // reset drops the test's handle to the client; 15 s is a loose bound far above the 100 ms
    // timeout.
    client->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(15));
    {
        std::lock_guard lock(mutex);
        // The handler must be released so its wait ends before the server and the locals it
        // references are destroyed.
        released = true;
    }
    cv.notify_all();
}

}  // namespace
