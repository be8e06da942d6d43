// The backend, chunk and download commands through the dispatch, against a scripted server on
// 127.0.0.1: their rows, raw bodies byte for byte, the order of the raw-body checks, the
// transcript chunks' result events and their bounded queue, and the downloads' refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "backend/chunk_pool.h"
#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "commands/backend.h"
#include "dispatch/dispatcher.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "runtime/runtime.h"
#include "support/backend_fixture.h"
#include "support/dispatch_fixture.h"
#include "support/loopback_listener.h"
#include "support/scripted_http.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using base::json::Array;
using base::json::Object;
using base::json::Value;
using testing_dispatch::Answered;
using testing_dispatch::describe;
using testing_http::RecordedRequest;
using testing_http::Reply;
using testing_http::ScriptedServer;
namespace shell = platform::shell;

// Walks backend_rows() by index against the table below, so the rows must come in exactly this
// order. For each one it compares the name, mode, answer kind, join context and argument keys and
// kinds. The last check compares addresses: select(name) must point at the very row of that name
// inside dispatch::rows(), not at an equal copy.
TEST(BackendRows, EachCommandHasItsModeAnswerAndArguments) {
    // join is the expected join_context text. In this table the Blocking rows carry a prefix
    // ending in ": " and the Sync rows carry an empty one.
    struct Expected {
        const char* name;
        dispatch::Mode mode;
        dispatch::AnswerKind answer;
        std::vector<std::pair<std::string, dispatch::Kind>> args;
        const char* join;
    };
    using M = dispatch::Mode;
    using A = dispatch::AnswerKind;
    using K = dispatch::Kind;
    const Expected expected[] = {
        {"http_backend_request", M::Blocking, A::Json, {{"request", K::Record}}, "http_backend_request join failed: "},
        {"http_backend_request_raw", M::Blocking, A::Json, {}, "http_backend_request_raw join failed: "},
        {"enqueue_transcript_chunk_bg", M::Sync, A::Null, {{"app", K::App}}, ""},
        {"save_mivo_download", M::Blocking, A::Json, {{"app", K::App}, {"url", K::Text}, {"filename", K::Text}},
         "save_mivo_download worker failed: "},
        {"save_account_export", M::Sync, A::Json, {{"app", K::App}, {"json", K::Text}, {"filename", K::Text}}, ""},
    };
    auto rows = dispatch::backend_rows();
    // The size is asserted first so the indexed loop below can never read past the end of
    // expected.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(rows[i].name, e.name);
        EXPECT_EQ(rows[i].mode, e.mode);
        EXPECT_EQ(rows[i].answer, e.answer);
        EXPECT_EQ(rows[i].join_context, e.join);
        std::vector<std::pair<std::string, dispatch::Kind>> args;
        // Each argument key is copied into a std::string so the whole list compares with one
        // EXPECT_EQ against the expected pairs.
        for (const auto& a : rows[i].args) args.emplace_back(std::string(a.key), a.kind);
        EXPECT_EQ(args, e.args);
        EXPECT_EQ(dispatch::select(e.name), &*std::ranges::find(dispatch::rows(), std::string_view(e.name), &dispatch::Row::name));
    }
}

// rt_ and host_ are declared before dispatcher_, so both exist by the time the dispatcher is built
// from them. Moving dispatcher_ above them would hand it members that are not yet constructed.
class BackendCommands : public testing::Test, protected testing_backend::BackendTest {
protected:
    runtime::Runtime rt_;
    std::shared_ptr<testing_dispatch::TestHost> host_ = std::make_shared<testing_dispatch::TestHost>();
    dispatch::Dispatcher dispatcher_{rt_, host_};

    // Builds an invocation whose answer lands in a shared Answered and expects the dispatcher to
    // accept it. It then blocks on wait(), so Blocking commands are checked here only once their
    // worker has answered.
    shell::Answer call(std::string command, shell::Payload payload, std::vector<shell::Header> headers = {}) {
        auto answered = std::make_shared<Answered>();
        auto invocation = testing_dispatch::invocation(std::move(command), std::move(payload), answered, std::move(headers));
        EXPECT_TRUE(dispatcher_(invocation));
        return answered->wait();
    }
    // The raw commands read their method, URL and headers as JSON from this header, because their
    // payload is the bare body.
    static shell::Header meta(std::string json) { return {"x-mivor-http-meta", std::move(json)}; }
    // The method is inserted as given, and the URL is inserted without escaping. Every request
    // built from this carries the single header X-Kind: raw.
    static std::string meta_for(const std::string& method, const std::string& url) {
        return R"({"method":")" + method + R"(","url":")" + url + R"(","headers":[["X-Kind","raw"]]})";
    }
};

// The record's body travels as a byte array: [123,125] reaches the server as "{}", as the echoed
// x-got header shows. The method "post" arrives as "POST". The answer's header names come back in
// lower case, and its body "ok" comes back as [111,107].
TEST_F(BackendCommands, TheJsonRequestIsAnsweredWithItsRecord) {
    ScriptedServer server([](const RecordedRequest& r) {
        return Reply{.status = 201, .headers = {{"X-Got", r.method + ":" + r.body}}, .body = "ok"};
    });
    Value request = Object{{"method", "post"},
                           {"url", server.url("/items")},
                           {"headers", Array{Array{"Content-Type", "application/json"}}},
                           {"body", Array{123, 125}}};
    EXPECT_EQ(describe(call("http_backend_request", Value(Object{{"request", request}}))),
              R"(json:{"status":201,"headers":[["content-length","2"],["x-got","POST:{}"]],"body":[111,107]})");
    // The Content-Type given inside the record reached the server unchanged.
    EXPECT_EQ(*server.requests().at(0).header("content-type"), "application/json");

    // A request that does not read is refused before anything is sent.
    EXPECT_EQ(describe(call("http_backend_request", Value(Object{{"request", Object{{"url", "x"}, {"headers", Array{}}}}}))),
              "error:invalid args `request` for command `http_backend_request`: missing field `method`");
    // The count is still one, so the malformed record never produced a request.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(BackendCommands, ARawBodyGoesOutByteForByte) {
    testing_http::ServerOptions options;
    options.keep_body_bytes = 0;  // compared by digest
    ScriptedServer server([](const RecordedRequest& r) { return Reply::text(200, std::to_string(r.body_size)); },
                          options);
    // 8u << 20 is 8,388,608 bytes. Because of the i / 251 term the pattern does not repeat every
    // 256 bytes, and it contains zero bytes. A body cut short at a NUL, or with blocks in the
    // wrong place, therefore changes the size or the digest.
    std::string body(8u << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char((i * 7919 + i / 251) & 0xff);
    // The lower-case "put" in the metadata is recorded as "PUT" below.
    auto answer = call("http_backend_request_raw", shell::Bytes{body}, {meta(meta_for("put", server.url("/blob")))});
    // Only the prefix is pinned: the status and the start of the headers array. The header values
    // and the body are not compared here.
    EXPECT_EQ(describe(answer).substr(0, 30), R"(json:{"status":200,"headers":[)");
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "PUT");
    EXPECT_EQ(recorded[0].body_size, body.size());
    EXPECT_EQ(recorded[0].body_digest, testing_http::Digest::of(body));
    // The header named in the metadata is forwarded with the body.
    EXPECT_EQ(*recorded[0].header("x-kind"), "raw");

    // An empty raw body goes as an empty body.
    call("http_backend_request_raw", shell::Bytes{""}, {meta(meta_for("POST", server.url("/empty")))});
    ASSERT_EQ(server.request_count(), 2u);
    // An empty raw body still goes out, with content-length 0.
    EXPECT_EQ(*server.requests()[1].header("content-length"), "0");
}

// The checks run in this order: payload kind, then presence of the metadata header, then its
// characters, then its JSON. A JSON payload is refused even when it carries good metadata.
TEST_F(BackendCommands, RawBodyChecksComeInTheirOrder) {
    // No case below gets past its checks, so this address is never contacted.
    const std::string good = meta_for("POST", "http://127.0.0.1:9/");
    struct Case {
        const char* name;
        shell::Payload payload;
        std::vector<shell::Header> headers;
        const char* answer;
    };
    // A header with a byte above 127 is answered exactly like a missing header. Only well-formed
    // JSON reaches the "bad metadata" stage, which names the missing field.
    const Case cases[] = {
        {"json payload, no header", Value(Object{}), {}, "error:http_backend_request_raw: expected raw body"},
        {"json payload", Value(Object{}), {meta(good)}, "error:http_backend_request_raw: expected raw body"},
        {"no header", shell::Bytes{"b"}, {}, "error:http_backend_request_raw: missing metadata"},
        {"byte above 127", shell::Bytes{"b"}, {meta("{\"method\":\"POST\",\"url\":\"http://\xc3\xa9\",\"headers\":[]}")},
         "error:http_backend_request_raw: missing metadata"},
        {"no headers key", shell::Bytes{"b"}, {meta(R"({"method":"POST","url":"u"})")},
         "error:http_backend_request_raw: bad metadata: missing field `headers`"},
        {"trailing characters", shell::Bytes{"b"}, {meta(good + "x")}, nullptr},
    };
    for (const auto& c : cases) {
        auto answer = describe(call("http_backend_request_raw", c.payload, c.headers));
        // A null expected answer pins only the "bad metadata: " prefix. The parser's own wording
        // for trailing characters is left open.
        if (c.answer) EXPECT_EQ(answer, c.answer) << c.name;
        else EXPECT_TRUE(answer.starts_with("error:http_backend_request_raw: bad metadata: ")) << answer;
    }
    // The chunk command checks the same, under its own name.
    EXPECT_EQ(describe(call("enqueue_transcript_chunk_bg", Value(Object{}), {meta(good)})),
              "error:enqueue_transcript_chunk_bg: expected raw body");
    // The same order holds under the chunk command's name: payload kind before header.
    EXPECT_EQ(describe(call("enqueue_transcript_chunk_bg", shell::Bytes{"b"}, {})),
              "error:enqueue_transcript_chunk_bg: missing metadata");
    // Refused chunks are answered directly and never produce a transcript-chunk-bg-result event.
    EXPECT_TRUE(host_->emitter->events().empty());
}

// Waits until `count` chunk results were emitted; answers them by chunk id.
std::map<std::string, Value> chunk_results(testing_dispatch::TestHost& host, std::size_t count) {
    // Polls for at most 400 × 25 ms = 10 s. It then returns whatever has arrived, so the caller's
    // size assertion reports any shortfall instead of hanging.
    for (int i = 0; i < 400 && host.emitter->payloads("transcript-chunk-bg-result").size() < count; ++i)
        std::this_thread::sleep_for(25ms);
    std::map<std::string, Value> by_id;
    for (auto& payload : host.emitter->payloads("transcript-chunk-bg-result")) {
        // Each event must carry a string chunkId; the field is dereferenced without a check.
        auto id = *base::json::find(*payload.object(), "chunkId")->string();
        // Results are keyed by id, so two events with the same id collapse into one. The caller's
        // size check therefore counts distinct ids.
        by_id[id] = payload;
    }
    return by_id;
}

TEST_F(BackendCommands, TranscriptChunksAnswerAtOnceAndReportTheirOutcomeByEvent) {
    ScriptedServer server([](const RecordedRequest& r) {
        if (r.target == "/500") return Reply::text(500, "server said no");
        if (r.target == "/204") return Reply::text(204);
        if (r.target == "/binary") return Reply::text(200, "\xff\xfe");
        return Reply::text(200, "{\"text\":\"hello\"}");
    });
    // A port that nothing listens on, so this chunk fails at connect rather than with an HTTP
    // status.
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing_http::unused_loopback_port()) + "/";
    struct Case {
        const char* id;
        std::string url;
        const char* payload;
    };
    // The expected payloads are compact JSON with their keys in alphabetical order. A 500 gives ok
    // false but keeps the body text. A 204 gives an empty body. The bytes of the /binary reply
    // come back as an empty body string, with ok still true.
    const Case cases[] = {
        {"c-ok", server.url("/ok"), R"({"body":"{\"text\":\"hello\"}","chunkId":"c-ok","error":null,"ok":true,"status":200})"},
        {"c-500", server.url("/500"), R"({"body":"server said no","chunkId":"c-500","error":null,"ok":false,"status":500})"},
        {"c-204", server.url("/204"), R"({"body":"","chunkId":"c-204","error":null,"ok":true,"status":204})"},
        {"c-bin", server.url("/binary"), R"({"body":"","chunkId":"c-bin","error":null,"ok":true,"status":200})"},
        {"c-down", refused, nullptr},
    };
    // Every chunk is answered with json:null as soon as it is queued, whatever its request later
    // yields. The outcome arrives only as an event.
    for (const auto& c : cases)
        EXPECT_EQ(describe(call("enqueue_transcript_chunk_bg", shell::Bytes{"audio"},
                                {meta(meta_for("POST", c.url)), {"x-mivor-chunk-id", c.id}})),
                  "json:null");
    // Without an id, or with one that is not visible ASCII, the id is empty.
    call("enqueue_transcript_chunk_bg", shell::Bytes{"audio"}, {meta(meta_for("POST", server.url("/ok")))});
    // Waits for six results: the five cases plus the chunk sent without an id.
    auto results = chunk_results(*host_, std::size(cases) + 1);
    ASSERT_EQ(results.size(), std::size(cases) + 1);
    for (const auto& c : cases) {
        if (!c.payload) continue;
        EXPECT_EQ(base::json::to_compact(results[c.id]), c.payload) << c.id;
    }
    // The unreachable chunk reports status 0, a null body and an error naming the method and URL
    // followed by "failed: connect:".
    const Object& down = *results["c-down"].object();
    EXPECT_EQ(*base::json::find(down, "status"), Value(0));
    EXPECT_EQ(*base::json::find(down, "body"), Value(nullptr));
    EXPECT_TRUE(base::json::find(down, "error")->string()->starts_with("POST " + refused + " failed: connect:"));
    EXPECT_TRUE(results.contains(""));
    // All chunk bodies are "audio", so whichever request arrived first shows the raw body
    // forwarded unchanged.
    EXPECT_EQ(server.requests().at(0).body, "audio");
}

// From the checks below: with one job running, two more posts are accepted and a fourth is
// refused. pending() then reads 3, so it counts the running job together with the queued ones.
TEST(TranscriptChunkPool, AFullQueueIsRefusedAndStoppingEndsTheRunningJobs) {
    std::atomic<int> ran{0};
    std::atomic<int> saw_stop{0};
    {
        backend::ChunkPool pool(1, 2);
        std::atomic<bool> release{false};
        // The job spins until the test releases it or the pool's stopping() turns true. It counts
        // saw_stop only when stopping is what ended it.
        auto slow = [&](const std::function<bool()>& stopping) {
            ++ran;
            while (!release && !stopping()) std::this_thread::sleep_for(5ms);
            if (stopping()) ++saw_stop;
        };
        // The second argument of post is the text handed back as the error when the post is
        // refused.
        ASSERT_TRUE(pool.post(slow, "full"));
        // Waits for the first job to start, so that it holds the running slot before the queue is
        // filled. Otherwise the refusal would come at a different count.
        for (int i = 0; i < 200 && ran.load() == 0; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(pool.post(slow, "full"));
        ASSERT_TRUE(pool.post(slow, "full"));
        auto refused = pool.post(slow, "full");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "full");
        EXPECT_EQ(pool.pending(), 3u);
        // Releasing lets all three accepted jobs finish; pending reaching zero ends the wait.
        release = true;
        for (int i = 0; i < 400 && pool.pending() > 0; ++i) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(ran.load(), 3);
        // release is reset before the last post, so that job keeps running until the pool is
        // destroyed.
        release = false;
        ASSERT_TRUE(pool.post(slow, "full"));
        // Waits for the fourth job to start, so the pool's end meets a running job rather than a
        // queued one.
        for (int i = 0; i < 200 && ran.load() < 4; ++i) std::this_thread::sleep_for(5ms);
    }  // the pool's end stops the running job
    EXPECT_EQ(ran.load(), 4);
    // saw_stop is read after the pool's scope, so a value of 1 shows that the pool's end signalled
    // stopping to the running job and let it finish.
    EXPECT_EQ(saw_stop.load(), 1);
}

// HOME points at a temporary folder and XDG_DOWNLOAD_DIR is unset, so downloads go to
// HOME/Downloads. The web host is set to an unused loopback port, and the link must name that host
// to be accepted.
TEST_F(BackendCommands, DownloadsCheckTheLinkAndTheNameBeforeAnyFolderOrRequest) {
    testing_media::TempDir home;
    testing_support::ScopedEnv home_env("HOME", home.path().string());
    testing_support::ScopedEnv config_env("XDG_CONFIG_HOME", (home / "config").string());
    testing_support::ScopedEnv download_env("XDG_DOWNLOAD_DIR", std::nullopt);
    const int port = testing_http::unused_loopback_port();
    auto env = backend::environment();
    env.hosts.web = "127.0.0.1:" + std::to_string(port);
    backend::ScopedEnvironment web(env);
    const std::string link = "https://127.0.0.1:" + std::to_string(port) + "/v/abc/download?sig=secret";

    auto download = [&](std::string url, std::string filename) {
        return describe(call("save_mivo_download", Value(Object{{"url", url}, {"filename", filename}})));
    };
    // A link on another host is refused outright.
    EXPECT_EQ(download("https://elsewhere.example/v/abc/download", "clip.mov"), "error:invalid download URL");
    EXPECT_EQ(download(link, " ... "), "error:invalid filename");
    // Neither refusal created the Downloads folder.
    EXPECT_FALSE(std::filesystem::exists(home / "Downloads"));
    // A good link and name reach the network (nothing listens there): the folder is made first.
    EXPECT_EQ(download(link, "clip.mov"), "error:GET https://127.0.0.1:" + std::to_string(port) +
                                              "/v/abc/download?… failed: connect: connection refused");
    EXPECT_TRUE(std::filesystem::is_directory(home / "Downloads"));
    // The failed request left the folder it had just made empty.
    EXPECT_TRUE(std::filesystem::is_empty(home / "Downloads"));

}

// The file name is cleaned before it is used: spaces become underscores. A name that is already
// taken gets " (1)" before its extension instead of replacing the file.
TEST_F(BackendCommands, AccountExportsNeverReplaceAFileNorGoToTheHomeFolder) {
    testing_media::TempDir home;
    testing_support::ScopedEnv home_env("HOME", home.path().string());
    testing_support::ScopedEnv config_env("XDG_CONFIG_HOME", (home / "config").string());
    testing_support::ScopedEnv download_env("XDG_DOWNLOAD_DIR", std::nullopt);
    auto save = [&](std::string json, std::string filename) {
        return describe(call("save_account_export", Value(Object{{"json", json}, {"filename", filename}})));
    };
    const auto path = (home / "Downloads" / "Account_Export_2024.json").string();
    const auto second = (home / "Downloads" / "Account_Export_2024 (1).json").string();
    EXPECT_EQ(save("{\"a\":1}", "Account Export 2024.json"), "json:\"" + path + "\"");
    // The second save is not parsed as JSON. Its text is written as given, under the numbered
    // name.
    EXPECT_EQ(save("not json at all", "Account Export 2024.json"), "json:\"" + second + "\"");
    EXPECT_EQ(base::read_file(path).value_or(""), "{\"a\":1}");
    EXPECT_EQ(base::read_file(second).value_or(""), "not json at all");
    // ".." and a name starting with a dot are both refused as file names.
    EXPECT_EQ(save("{}", ".."), "error:invalid filename");
    EXPECT_EQ(save("{}", ".bashrc"), "error:invalid filename");
    // Exactly two files exist: the refused saves wrote nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Downloads"), {}), 2);

    // The Downloads folder turned off by naming the home folder: nothing is written there.
    std::ofstream(home / "notes.json") << "the user's";
    {
        // The trailing separator still counts as the home folder. The save is refused and the
        // existing notes.json keeps its content.
        testing_support::ScopedEnv home_downloads("XDG_DOWNLOAD_DIR", (home.path() / "").string());
        EXPECT_EQ(save("{}", "notes.json"), "error:the Downloads folder is the home folder");
    }
    EXPECT_EQ(base::read_file(home / "notes.json").value_or(""), "the user's");

    // A file where the folder should be.
    std::filesystem::remove_all(home / "Downloads");
    std::ofstream(home / "Downloads") << "x";
    // The failing call is repeated only in the failure message, so the message shows what came
    // back.
    EXPECT_TRUE(save("{}", "a.json").starts_with("error:create downloads dir: ")) << save("{}", "a.json");
}

}  // namespace
