// The upload, staging, file and keychain commands in the dispatch table, and calls through the
// dispatch: raw bodies, the encoded byte array, an upload on the blocking pool with its events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json/write.h"
#include "dispatch/dispatcher.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"
#include "support/scoped_env.h"
#include "support/storage_server.h"
#include "support/temp_dir.h"
#include "support/upload_fixture.h"

namespace {

using base::json::Object;
using base::json::Value;
using dispatch::AnswerKind;
using dispatch::Kind;
using dispatch::Mode;
namespace shell = platform::shell;

// One expected dispatch row: the command name, whether it runs inline (Sync) or on the blocking
// pool, how its answer is encoded, and its argument keys with their kinds in declared order.
struct Expected {
    const char* name;
    Mode mode;
    AnswerKind answer;
    std::vector<std::pair<const char*, Kind>> args;
};

// Rows are checked by position. The i-th row of uploads_rows() must carry the i-th name, so the
// table below also fixes the required order, and dispatch::select must find each name as well.
TEST(UploadsRows, NamesModesAnswersAndArgumentsInOrder) {
    // Short aliases keep the table to about one line per command.
    constexpr Mode S = Mode::Sync, B = Mode::Blocking;
    constexpr AnswerKind J = AnswerKind::Json, N = AnswerKind::Null, JF = AnswerKind::JsonFile;
    const std::vector<Expected> expected{
        {"cleanup_legacy_device_token", S, N, {{"app", Kind::App}}},
        {"clear_refresh_token", B, N, {}},
        {"csp_selftest_report", S, N, {{"json", Kind::Text}}},
        {"delete_upload_temp_file", S, N, {{"filePath", Kind::Text}}},
        {"file_metadata", S, J, {{"path", Kind::Text}}},
        {"fs_read_bytes", B, JF, {{"path", Kind::Text}}},
        {"load_refresh_token", B, J, {}},
        {"save_refresh_token", B, N, {{"token", Kind::Text}}},
        {"upload_file_to_storage", B, J,
         {{"app", Kind::App}, {"url", Kind::Text}, {"filePath", Kind::Text}, {"headers", Kind::TextMap},
          {"tempId", Kind::OptText}, {"resumable", Kind::OptBool}}},
        {"upload_to_storage", B, J,
         {{"url", Kind::Text}, {"headers", Kind::TextMap}, {"bytes", Kind::Bytes}, {"tempId", Kind::OptText}}},
        {"write_upload_temp_file", B, J, {}},
    };
    const auto rows = dispatch::uploads_rows();
    // A count mismatch stops the test here, before the loop reads expected[i] for a row that has
    // no entry.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = expected[i];
        // The row found by name through select supplies mode, answer and args, while the name
        // check uses the row at the same position. Both must agree for the test to pass.
        const dispatch::Row* row = dispatch::select(e.name);
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_EQ(rows[i].name, e.name);
        EXPECT_EQ(row->mode, e.mode) << e.name;
        EXPECT_EQ(row->answer, e.answer) << e.name;
        // Both sides become string and kind pairs, so a single EXPECT covers keys, kinds and their
        // order and prints a readable difference.
        std::vector<std::pair<std::string, Kind>> args;
        for (const auto& a : row->args) args.emplace_back(std::string(a.key), a.kind);
        std::vector<std::pair<std::string, Kind>> want;
        for (const auto& [key, kind] : e.args) want.emplace_back(key, kind);
        EXPECT_EQ(args, want) << e.name;
    }
}

// Members are built in declaration order. root_ must exist before the environment overrides that
// read its path, env_ comes after the clock and sleeper it is built from, and the dispatcher comes
// last, after rt_ and host_.
class UploadsThroughDispatch : public testing::Test {
protected:
    // Sets no_proxy to "*" so requests to the local storage server are not sent through any proxy
    // configured outside the test.
    testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
    testing_media::TempDir root_;
    // std::filesystem::canonical needs the folder to exist, which holds only because root_ is
    // declared above.
    testing_support::ScopedEnv tmpdir_{"TMPDIR", std::filesystem::canonical(root_.path()).string()};
    testing_support::ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::filesystem::canonical(root_.path()).string()};
    testing_support::ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
    testing_upload::RecordingSleeper sleeper_;
    testing_upload::TestClock clock_;
    commands::ScopedUploadEnvironment env_{testing_upload::test_environment(clock_, sleeper_)};
    runtime::Runtime rt_;
    std::shared_ptr<testing_dispatch::TestHost> host_ = std::make_shared<testing_dispatch::TestHost>();
    dispatch::Dispatcher dispatcher_{rt_, host_};

    // Sends one invocation and blocks until it is answered. Returns "unhandled" when the
    // dispatcher does not take the name; otherwise it returns the answer described as "json:..."
    // or "error:..." text, which the tests compare as strings.
    std::string call(const std::string& name, shell::Payload payload, std::vector<shell::Header> headers = {}) {
        auto answered = std::make_shared<testing_dispatch::Answered>();
        auto invocation = testing_dispatch::invocation(name, std::move(payload), answered, std::move(headers));
        if (!dispatcher_(invocation)) return "unhandled";
        return testing_dispatch::describe(answered->wait());
    }
};

TEST_F(UploadsThroughDispatch, StagesRawBytesReadsThemBackAndUploadsTheFile) {
    // A JSON object is refused, because this command takes its bytes only from a raw body.
    EXPECT_EQ(call("write_upload_temp_file", Value(Object{{"bytes", "x"}})),
              "error:write_upload_temp_file: expected raw body");
    // Stages three raw bytes, one of them above 0x7F, with an extension header. The answer is a
    // JSON string holding the staged file's path.
    const std::string staged = call("write_upload_temp_file", shell::Bytes{std::string("\x01\x02\xfe", 3)},
                                    {{"x-mivor-extension", "webm;codecs=vp9"}});
    ASSERT_TRUE(staged.starts_with("json:\"")) << staged;
    // substr(6, size - 7) drops the six characters json:" in front and the one closing quote.
    const std::string path = staged.substr(6, staged.size() - 7);
    // The staged file's suffix follows the extension header sent with it.
    EXPECT_TRUE(path.ends_with(".webmcode")) << path;

    // fs_read_bytes answers with a JSON array of byte values, so byte 0xFE reads back as 254.
    EXPECT_EQ(call("fs_read_bytes", Value(Object{{"path", path}})), "json:[1,2,254]");
    EXPECT_EQ(call("file_metadata", Value(Object{{"path", path}})), "json:{\"size_bytes\":3}");

    testing_http::StorageServer server({});
    EXPECT_EQ(call("upload_file_to_storage", Value(Object{{"url", server.url()},
                                                           {"filePath", path},
                                                           {"headers", Object{{"content-type", "video/webm"}}},
                                                           {"tempId", "tmp-d"}})),
              R"(json:{"status":200,"body":"{\"name\":\"recording.mp4\"}"})");
    // The server's hash of what it received must equal the hash of the staged bytes, which shows
    // the file's own contents were sent.
    EXPECT_EQ(server.sha256(), testing_http::Sha256::of(std::string("\x01\x02\xfe", 3)));
    auto progress = testing_upload::progress_events(*host_->emitter);
    // A 3-byte upload yields exactly two progress events. The last one reports 3 of 3 bytes under
    // the temp id that was passed in.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(base::json::to_compact(host_->emitter->payloads("mivor:upload-progress").back()),
              R"({"uploaded":3,"total":3,"temp_id":"tmp-d"})");

    // upload_to_storage takes its bytes as a JSON array of numbers instead of a file path, and is
    // called here without a tempId.
    EXPECT_EQ(call("upload_to_storage", Value(Object{{"url", server.url()},
                                                      {"headers", Object{}},
                                                      {"bytes", base::json::Array{7, 8}}})),
              R"(json:{"status":200,"body":"{\"name\":\"recording.mp4\"}"})");

    // Deleting answers null and removes the staged file.
    EXPECT_EQ(call("delete_upload_temp_file", Value(Object{{"filePath", path}})), "json:null");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The upload now fails when it stats the missing file and reports the OS error text. A null
    // resumable passes argument checking, since the error comes from stat.
    EXPECT_EQ(call("upload_file_to_storage",
                   Value(Object{{"url", server.url()}, {"filePath", path}, {"headers", Object{}}, {"resumable", nullptr}})),
              "error:stat: No such file or directory (os error 2)");
}

}  // namespace
