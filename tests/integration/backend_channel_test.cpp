// The backend commands from a page in a real web view, through the shell's channel and the
// program's dispatch, against a scripted server on 127.0.0.1: a JSON request, a raw body with
// its description in a request header, and a transcript chunk whose result arrives as an event.
#include <gtest/gtest.h>

#include "support/headless_display.h"
#include "support/scoped_env.h"
#include "support/scripted_http.h"
#include "support/dispatched_shell.h"

namespace {

using base::json::Value;
namespace shell = platform::shell;

using testing_shell::field;

TEST(BackendChannel, APageReachesTheBackendThroughTheProxyCommands) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_support::ScopedEnv no_proxy("no_proxy", "*");
    // Every target but /session answers 201 with the received body's size as text, so the page's
    // replies show how many bytes arrived.
    testing_http::ScriptedServer server([](const testing_http::RecordedRequest& r) {
        if (r.target == "/session") return testing_http::Reply::text(200, R"({"signedIn":true})");
        return testing_http::Reply::text(201, std::to_string(r.body_size));
    });

    testing_shell::DispatchedShell s;
    auto& harness = s.harness;
    const Value& report = s.report;
    // The transcript listener is installed before the enqueue so the result event cannot arrive
    // unheard; the last invoke hands the raw command a JSON argument and must be refused.
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const server = ')JS" + server.origin() + R"JS(';
      const r = {};
      const session = await ipc.invoke('http_backend_request', {request: {
        method: 'GET', url: server + '/session', headers: [['Authorization', 'Bearer t'], ['x-mivor-timeout-ms', '5000']]}});
      r.status = session.status;
      r.body = String.fromCharCode(...session.body);
      const bytes = new Uint8Array(1 << 20);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
      const meta = JSON.stringify({method: 'PUT', url: server + '/blob', headers: [['Content-Type', 'video/mp4']]});
      const raw = await ipc.invoke('http_backend_request_raw', bytes, {headers: {'x-mivor-http-meta': meta}});
      r.rawStatus = raw.status;
      r.rawBody = String.fromCharCode(...raw.body);
      const result = new Promise(done => ipc.listen('transcript-chunk-bg-result', e => done(e.payload)));
      const chunkMeta = JSON.stringify({method: 'POST', url: server + '/chunk', headers: []});
      r.enqueued = await ipc.invoke('enqueue_transcript_chunk_bg', bytes.slice(0, 1000),
                                    {headers: {'x-mivor-http-meta': chunkMeta, 'x-mivor-chunk-id': 'chunk-7'}});
      r.chunk = await result;
      try { await ipc.invoke('http_backend_request_raw', {}); } catch (e) { r.jsonToRaw = e; }
      await ipc.invoke('report', r);
    )JS"));
    ASSERT_EQ(harness.run(std::chrono::seconds(90)), 0);

    EXPECT_EQ(field(report, "status"), "200");
    EXPECT_EQ(field(report, "body"), R"("{\"signedIn\":true}")");
    EXPECT_EQ(field(report, "rawStatus"), "201");
    // 1048576 is 1 << 20, the whole raw body.
    EXPECT_EQ(field(report, "rawBody"), "\"1048576\"");
    // The enqueue answers null at once; the chunk's outcome comes only through the event, with the
    // 1000 bytes echoed as its body.
    EXPECT_EQ(field(report, "enqueued"), "null");
    EXPECT_EQ(field(report, "chunk"), R"({"body":"1000","chunkId":"chunk-7","error":null,"ok":true,"status":201})");
    EXPECT_EQ(field(report, "jsonToRaw"), "\"http_backend_request_raw: expected raw body\"");

    auto requests = server.requests();
    // Three requests: session, blob and chunk; the refused raw call never reached the server.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(*requests[0].header("authorization"), "Bearer t");
    // The timeout header is not forwarded to the server, while Authorization passes through.
    EXPECT_EQ(requests[0].header("x-mivor-timeout-ms"), nullptr);
    // Rebuilds the page's byte pattern, (i * 7) & 255, so the 1 MiB body is compared by digest.
    std::string expected(1 << 20, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = char((i * 7) & 255);
    EXPECT_EQ(requests[1].body_digest, testing_http::Digest::of(expected));
    // The Content-Type from the meta header arrives on the PUT.
    EXPECT_EQ(*requests[1].header("content-type"), "video/mp4");
}

}  // namespace
