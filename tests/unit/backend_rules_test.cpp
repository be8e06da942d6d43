// The backend module's pure rules: failure classifiers and the error-kind suffix, the timeout
// pseudo-header, the strict readers of the proxy's records, download links and file names.
#include <gtest/gtest.h>

#include "backend/classify.h"
#include "backend/download_names.h"
#include "backend/records.h"
#include "backend/send.h"
#include "base/json/parse.h"
#include "base/json/write.h"

namespace {

using namespace std::chrono_literals;

// For each phrase the test checks all four classifiers and the kind final_error adds. When dns and
// a time-out both match, the kind is dns_resolution. "timeout:connect" without the blank matches
// nothing, and neither does "connection refused".
TEST(BackendClassifiers, EachMatchesItsPhrasesInAnyCaseAndTheKindFollowsTheirOrder) {
    struct Case {
        const char* text;
        bool dns, pre, post, disc;
        const char* kind;  // "" for none
    };
    const Case cases[] = {
        {"dns error: failed to lookup address information: Name or service not known", true, false, false, false, "dns_resolution"},
        {"Temporary failure in name resolution", true, false, false, false, "dns_resolution"},
        {"NODENAME NOR SERVNAME provided", true, false, false, false, "dns_resolution"},
        {"timeout: resolve", false, true, false, false, "network_timeout"},
        {"Timeout: Connect", false, true, false, false, "network_timeout"},
        {"timeout: recv_response", false, false, true, false, "network_timeout"},
        {"timeout: send_request", false, false, true, false, "network_timeout"},
        {"timeout: global", false, false, true, false, "network_timeout"},
        {"timed out: no data for 300 ms", false, false, true, false, "network_timeout"},
        {"connection reset by peer", false, false, true, false, "network_timeout"},
        {"Broken pipe", false, false, true, false, "network_timeout"},
        {"io: peer disconnected before answering", false, false, false, true, "connection_closed"},
        {"peer closed connection without sending TLS close_notify", false, false, false, true, "connection_closed"},
        // Both a name failure and a time-out: the name failure decides the kind.
        {"dns error after timeout: connect", true, true, false, false, "dns_resolution"},
        {"connect: connection refused", false, false, false, false, ""},
        {"invalid HTTP header name", false, false, false, false, ""},
        {"timeout:connect", false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(backend::is_transient_dns_error(c.text), c.dns);
        EXPECT_EQ(backend::is_pre_send_timeout(c.text), c.pre);
        EXPECT_EQ(backend::is_post_send_timeout(c.text), c.post);
        EXPECT_EQ(backend::is_post_send_disconnect(c.text), c.disc);
        // final_error uses the text only to choose a kind; the text itself is not added. For
        // example, "E" with a dns text and 3 attempts gives "E [mivor_error_kind=dns_resolution
        // attempts=3]". With no kind it gives just "E".
        EXPECT_EQ(backend::final_error("E", c.text, 3),
                  std::string("E") + (*c.kind ? std::string(" [mivor_error_kind=") + c.kind + " attempts=3]" : ""));
    }
}

// The second argument says whether the method may be sent twice. Dns failures and "timeout:
// connect" are retryable either way. Failures after sending are retryable only when it is true.
// "connection refused" is never retryable. retry_pause doubles from 200 ms.
TEST(BackendClassifiers, RetriesAfterSendingOnlyForMethodsThatMayGoTwice) {
    for (const char* text : {"dns error", "timeout: connect"}) {
        EXPECT_TRUE(backend::is_retryable(text, false)) << text;
        EXPECT_TRUE(backend::is_retryable(text, true)) << text;
    }
    for (const char* text : {"timeout: recv_response", "connection reset by peer", "io: peer disconnected"}) {
        EXPECT_FALSE(backend::is_retryable(text, false)) << text;
        EXPECT_TRUE(backend::is_retryable(text, true)) << text;
    }
    EXPECT_FALSE(backend::is_retryable("connect: connection refused", true));
    EXPECT_EQ(backend::retry_pause(1), 200ms);
    EXPECT_EQ(backend::retry_pause(2), 400ms);
    EXPECT_EQ(backend::retry_pause(3), 800ms);
}

// Blanks, tabs and U+2003 are trimmed, and a single leading '+' is allowed. Values above 180000
// are capped at 180 s, even up to 18446744073709551615 (2^64-1). 2^64 itself overflows and is
// refused. Zero, units, inner blanks, '-' and "++" are refused.
TEST(BackendTimeoutHeader, ValuesReadAsTheFrontEndSendsThem) {
    struct Case {
        const char* value;
        std::optional<std::chrono::milliseconds> limit;
    };
    const Case cases[] = {
        {"2500", 2500ms},      {" +2500 ", 2500ms},    {"\xe2\x80\x83" "2500\t", 2500ms},
        {"999999999", 180s},   {"180001", 180s},       {"18446744073709551615", 180s},
        {"2500ms", {}},        {"0", {}},              {"", {}},
        {"+", {}},             {"-5", {}},             {"++5", {}},
        {"2 500", {}},         {"18446744073709551616", {}}, {"abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(backend::parse_request_timeout(c.value), c.limit) << "[" << c.value << "]";
}

// The pseudo-header is found without regard to case, and every copy is removed. Only the last
// value counts, so the trailing "abc" gives nullopt even though "5000" came first.
TEST(BackendTimeoutHeader, EveryPseudoHeaderIsTakenOutAndTheLastDecides) {
    backend::HeaderList headers = {{"A", "1"}, {"X-MIVOR-TIMEOUT-MS", "5000"}, {"B", "2"}, {"x-mivor-timeout-ms", "abc"}};
    EXPECT_EQ(backend::take_request_timeout(headers), std::nullopt);
    EXPECT_EQ(headers, (backend::HeaderList{{"A", "1"}, {"B", "2"}}));

    // "x-mivor-timeout-ms " carries a trailing blank, so it does not match and stays in the list.
    // The other header's 2500 becomes the limit.
    headers = {{"x-mivor-timeout-ms ", "100"}, {"X-Mivor-Timeout-Ms", "2500"}};
    EXPECT_EQ(backend::take_request_timeout(headers), 2500ms);
    // A name of 19 bytes is some other header, sent as it is.
    EXPECT_EQ(headers, (backend::HeaderList{{"x-mivor-timeout-ms ", "100"}}));
}

// read_request folds a read into one line, "METHOD URL hN b" followed by each body byte and a
// comma, or returns the parse or read error as it stands, so each case compares a single string.
std::string read_request(std::string_view text) {
    auto parsed = base::json::parse(text);
    if (!parsed) return "parse: " + parsed.error();
    auto read = backend::read_backend_http_request(*parsed);
    if (!read) return read.error();
    std::string out = read->method + " " + read->url + " h" + std::to_string(read->headers.size()) + " b";
    for (uint8_t b : read->body) out += std::to_string(b) + ",";
    return out;
}

// read_meta passes raw text straight to parse_backend_http_raw_meta, so anything after the JSON
// value is judged by that reader itself.
std::string read_meta(std::string_view text) {
    auto read = backend::parse_backend_http_raw_meta(text);
    if (!read) return read.error();
    return read->method + " " + read->url + " h" + std::to_string(read->headers.size());
}

// A request is an object or a 4-element array. In the object form, body may be missing or null,
// and unknown keys such as "extra" are ignored. A duplicate key, a wrong type, a header pair of
// the wrong size, or a byte outside 0 to 255 is refused, each with the message shown.
TEST(BackendRecords, TheRequestReadsAsAnObjectOrAnArrayAndNothingLoose) {
    struct Case {
        const char* json;
        const char* read;
    };
    const Case cases[] = {
        {R"({"method":"get","url":"u","headers":[["a","1"],["a","2"]],"body":[0,255],"extra":1})", "get u h2 b0,255,"},
        {R"({"method":"GET","url":"u","headers":[],"body":null})", "GET u h0 b"},
        {R"({"method":"GET","url":"u","headers":[]})", "GET u h0 b"},
        {R"(["PUT","u",[["a","1"]],[7]])", "PUT u h1 b7,"},
        {R"(["PUT","u",[],null])", "PUT u h0 b"},
        {R"(["PUT","u",[]])", "invalid length 3, expected struct BackendHttpRequest with 4 elements"},
        {R"({"url":"u","headers":[]})", "missing field `method`"},
        {R"({"method":"GET","url":"u"})", "missing field `headers`"},
        {R"({"method":"GET","url":"u","url":"v","headers":[]})", "duplicate field `url`"},
        {R"("GET u")", "invalid type: string \"GET u\", expected struct BackendHttpRequest"},
        {R"({"method":1,"url":"u","headers":[]})", "invalid type: integer `1`, expected a string"},
        {R"({"method":"GET","url":"u","headers":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"method":"GET","url":"u","headers":[["a","1","2"]]})", "invalid length 3, expected a tuple of size 2"},
        {R"({"method":"GET","url":"u","headers":[],"body":[256]})", "invalid value: integer `256`, expected u8"},
        {R"({"method":"GET","url":"u","headers":[],"body":[-1]})", "invalid value: integer `-1`, expected u8"},
        {R"({"method":"GET","url":"u","headers":[],"body":"AAE="})", "invalid type: string \"AAE=\", expected a sequence"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_request(c.json), c.read) << c.json;
}

// The metadata has three fields. In the object form a "body" key is tolerated as unknown, but a
// 4-element array is refused. Blanks around the value are allowed.
TEST(BackendRecords, TheRawMetadataIsStrictToItsLastCharacter) {
    struct Case {
        const char* json;
        const char* read;
    };
    const Case cases[] = {
        {R"({"method":"post","url":"u","headers":[]})", "post u h0"},
        {R"({"method":"PUT","url":"u","headers":[],"body":[1,2]})", "PUT u h0"},
        {R"( ["PATCH","u",[["a","b"]]] )", "PATCH u h1"},
        {R"(["PATCH","u",[],null])", "invalid length 4, expected struct BackendHttpRawMeta with 3 elements"},
        {R"({"method":"POST","url":"u"})", "missing field `headers`"},
        {R"({"method":"POST","method":"GET","url":"u","headers":[]})", "duplicate field `method`"},
        {R"(42)", "invalid type: integer `42`, expected struct BackendHttpRawMeta"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_meta(c.json), c.read) << c.json;
    // Anything after the value.
    EXPECT_NE(read_meta(R"({"method":"POST","url":"u","headers":[]}x)"), "POST u h0");
    EXPECT_NE(read_meta(R"({"method":"POST","url":"u","headers":[]}{})"), "POST u h0");
}

// The answer's keys come out in the order status, headers, body. Headers are written as pairs,
// keeping repeats, and the body as an array of numbers.
TEST(BackendRecords, TheAnswerWritesItsKeysInOrder) {
    backend::BackendHttpResponse response{201, {{"a", "1"}, {"a", "2"}}, {0, 104, 255}};
    EXPECT_EQ(base::json::to_compact(backend::to_json(response)),
              R"({"status":201,"headers":[["a","1"],["a","2"]],"body":[0,104,255]})");
}

// Only https URLs for exactly this lower-case host pass, with no port and no user. The path must
// be /v/<id>/download or /v/<id>/versions/<n>/download, with a lower-case "download" and no empty
// segment. A query after it is allowed.
TEST(DownloadNames, OnlyTheWebServicesDownloadLinksPass) {
    const std::string p = "https://www.mivor.example/v/";
    struct Case {
        std::string url;
        bool valid;
    };
    const Case cases[] = {
        {p + "abc/download", true},
        {p + "abc/download?x=1", true},
        {p + "abc/versions/3/download", true},
        {p + "a#b/download", true},
        {p + "abc/download?x=/y", true},
        {p + "abc/download/", false},
        {p + "/download", false},
        {p + "abc/versions//download", false},
        {p + "abc/Download", false},
        {p + "abc", false},
        {p + "abc/versions/3/download/x", false},
        {p + "abc/other/3/download", false},
        {"http://www.mivor.example/v/abc/download", false},
        {"https://WWW.mivor.example/v/abc/download", false},
        {"https://www.mivor.example:443/v/abc/download", false},
        {"https://user@www.mivor.example/v/abc/download", false},
        {"https://www.mivor.example.evil/v/abc/download", false},
        {"https://www.mivor.example/x/abc/download", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool(backend::validate_mivo_download_url(c.url, "www.mivor.example")), c.valid) << c.url;
    // The bare prefix with no id fails with the message "invalid download URL".
    EXPECT_EQ(backend::validate_mivo_download_url(p, "www.mivor.example").error(), "invalid download URL");
}

TEST(DownloadNames, ProposedNamesAreCleanedOrRefused) {
    struct Case {
        const char* proposed;
        const char* clean;  // null: refused
    };
    const Case cases[] = {
        {"a:b/c.mov", "a_b_c.mov"},
        {" .clip.mov. ", "clip.mov"},
        {"\\*?\"<>|", "_______"},
        {"a\tb.mov", "ab.mov"},
        {"a\x7f" "b\xc2\x85" "c.mov", "abc.mov"},
        {"\xc3\xbc" "ber clip.mov", "\xc3\xbc" "ber clip.mov"},
        {". .", " "},
        {"...", nullptr},
        {" ... ", nullptr},
        {"", nullptr},
        {"\x01\x02", nullptr},
        {"\xe2\x80\x83" "clip\xe2\x80\x83", "clip"},
    };
    for (const auto& c : cases) {
        auto clean = backend::sanitize_download_filename(c.proposed);
        if (c.clean) {
            EXPECT_EQ(clean.value_or("<refused>"), c.clean) << c.proposed;
        } else {
            ASSERT_FALSE(clean) << c.proposed;
            EXPECT_EQ(clean.error(), "invalid filename");
        }
    }
}

// Letters, digits, '-', '_' and '.' are kept. Every other scalar value becomes one '_', so a
// blank, ü and a four-byte emoji each turn into a single '_'. Every refused name here that is not
// empty begins with a dot.
TEST(DownloadNames, ExportNamesKeepOnlyPortableCharacters) {
    struct Case {
        const char* proposed;
        const char* name;
    };
    const Case cases[] = {
        {"Account Export 2024.json", "Account_Export_2024.json"},
        {"\xc3\xbc.json", "_.json"},
        {"\xf0\x9f\x98\x80", "_"},
        {"../etc/passwd", nullptr},
        {".bashrc", nullptr},
        {"notes.bashrc", "notes.bashrc"},
        {"a-b_c.d", "a-b_c.d"},
        {"..", nullptr},
        {".", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto name = backend::export_file_name(c.proposed);
        if (c.name) {
            EXPECT_EQ(name.value_or("<refused>"), c.name) << c.proposed;
        } else {
            ASSERT_FALSE(name) << c.proposed;
            EXPECT_EQ(name.error(), "invalid filename");
        }
    }
}

}  // namespace
