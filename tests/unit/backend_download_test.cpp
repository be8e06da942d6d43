// Downloads of shared recordings into a folder, against a scripted server on 127.0.0.1: free
// names, refusals, retries of a broken body from the start, one download at a time, a file that
// appears at the chosen name, redirects that must stay on https, and the recovered lock.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "backend/download.h"
#include "backend/download_names.h"
#include "base/files.h"
#include "support/backend_fixture.h"
#include "support/scripted_http.h"
#include "support/temp_dir.h"
#include "telemetry/recording_client.h"

namespace {

using namespace std::chrono_literals;
using backend::save_mivo_download_in_dir;
using testing_http::Fault;
using testing_http::RecordedRequest;
using testing_http::Reply;
using testing_http::ScriptedServer;
namespace fs = std::filesystem;

// Gives each offset its own byte. The offset / 4093 term shifts the sequence every 4093 bytes, so
// a block written at the wrong offset, for example after a retry, no longer matches.
char pattern(uint64_t offset) { return char((offset * 131 + offset / 4093) & 0xff); }

// The streamed reply of size bytes is filled through fill(at, out). Every slice holds the pattern
// for its absolute offset, which is what holds_pattern checks.
Reply movie(uint64_t size) {
    Reply reply;
    reply.streamed_size = size;
    reply.fill = [](uint64_t at, std::span<char> out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern(at + i);
    };
    return reply;
}

// Returns false if the file cannot be read, has the wrong length, or has any byte off the pattern.
bool holds_pattern(const fs::path& path, uint64_t size) {
    auto bytes = base::read_file(path);
    if (!bytes || bytes->size() != size) return false;
    for (uint64_t i = 0; i < size; ++i)
        if ((*bytes)[i] != pattern(i)) return false;
    return true;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

void touch(const fs::path& path, std::string_view text = "mine") { std::ofstream(path) << text; }

// dir_ is only a path and is not created by the fixture. The download tests that never make it
// rely on the download itself creating the folder. root_ is declared first because dir_ is built
// from it.
class BackendDownload : public testing::Test, protected testing_backend::BackendTest {
protected:
    testing_media::TempDir root_;
    fs::path dir_ = root_ / "Downloads";
};

TEST_F(BackendDownload, TakesTheFirstFreeNameBesideTakenOnes) {
    fs::create_directories(dir_);
    // The number goes before the last extension only: "clip.tar.gz" becomes "clip.tar (1).gz", and
    // a name without an extension takes the number at its end.
    EXPECT_EQ(backend::free_download_path(dir_, "clip.mov"), dir_ / "clip.mov");
    touch(dir_ / "clip.mov");
    EXPECT_EQ(backend::free_download_path(dir_, "clip.mov"), dir_ / "clip (1).mov");
    touch(dir_ / "clip (1).mov");
    EXPECT_EQ(backend::free_download_path(dir_, "clip.mov"), dir_ / "clip (2).mov");
    touch(dir_ / "clip.tar.gz");
    EXPECT_EQ(backend::free_download_path(dir_, "clip.tar.gz"), dir_ / "clip.tar (1).gz");
    touch(dir_ / "clip");
    EXPECT_EQ(backend::free_download_path(dir_, "clip"), dir_ / "clip (1)");
    // A dangling link takes its name too.
    fs::create_symlink(dir_ / "nowhere", dir_ / "link.mov");
    // A dangling symlink counts as a taken name even though its target does not exist.
    EXPECT_EQ(backend::free_download_path(dir_, "link.mov"), dir_ / "link (1).mov");

    for (int n = 1; n <= 999; ++n) touch(dir_ / ("full (" + std::to_string(n) + ").mov"));
    touch(dir_ / "full.mov");
    // The plain name and (1) through (999) are all taken, 1000 names in all, so no free name is
    // left.
    EXPECT_EQ(backend::free_download_path(dir_, "full.mov"), std::nullopt);

    ScriptedServer server([](const RecordedRequest&) { return movie(10); });
    auto refused = save_mivo_download_in_dir(server.url("/v/a/download"), "full.mov", dir_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no free file name: full.mov and its numbered names up to (999) are taken");
    // The download is refused before any request is sent.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(BackendDownload, SavesTheBodyWholeUnderTheCleanNameAndThenBesideIt) {
    // 24ull << 20 is 25,165,824 bytes, saved whole and checked byte by byte.
    constexpr uint64_t size = 24ull << 20;
    ScriptedServer server([](const RecordedRequest&) { return movie(size); });
    auto first = save_mivo_download_in_dir(server.url("/v/abc/download"), "clip.mov", dir_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, dir_ / "clip.mov");
    EXPECT_TRUE(holds_pattern(*first, size));
    auto second = save_mivo_download_in_dir(server.url("/v/abc/download"), "clip.mov", dir_);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, dir_ / "clip (1).mov");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"clip (1).mov", "clip.mov"}));
    // No header of the program's own.
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    // The download sends no authorization header.
    EXPECT_EQ(request.header("authorization"), nullptr);
}

TEST_F(BackendDownload, AnErrorStatusEndsAtOnceAndLeavesNothing) {
    ScriptedServer server([](const RecordedRequest&) { return Reply::text(404, "no such mivo"); });
    auto failed = save_mivo_download_in_dir(server.url("/v/abc/download"), "clip.mov", dir_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "download returned HTTP 404");
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_TRUE(names_in(dir_).empty());
    // The fixture's sleeper records backoff pauses. None here means a 404 is not retried.
    EXPECT_TRUE(sleeper_.pauses().empty());
}

TEST_F(BackendDownload, ABrokenBodyStartsAgainAndFourBreaksFailWithTheirKind) {
    constexpr uint64_t size = 4ull << 20;
    std::atomic<int> served{0};
    ScriptedServer server([&](const RecordedRequest& r) {
        int n = ++served;
        Reply reply = movie(size);
        // served counts every reply across both targets. The flaky link breaks on replies 1 and 2,
        // halfway through the body, and succeeds on reply 3.
        if (r.target == "/v/flaky/download" && n < 3) reply.fault = Fault::reset_in_body, reply.fault_at = size / 2;
        if (r.target == "/v/broken/download") reply.fault = Fault::reset_in_body, reply.fault_at = size / 2;
        return reply;
    });
    auto saved = save_mivo_download_in_dir(server.url("/v/flaky/download"), "clip.mov", dir_);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(holds_pattern(*saved, size));
    EXPECT_EQ(served.load(), 3);
    // Each retry starts over from the first byte, and the pauses double: 200 ms, then 400 ms.
    EXPECT_EQ(sleeper_.pauses(), (std::vector<std::chrono::milliseconds>{200ms, 400ms}));

    // served is reset so the count below covers only the broken link.
    served = 0;
    auto failed = save_mivo_download_in_dir(server.url("/v/broken/download"), "other.mov", dir_);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("write download: ")) << failed.error();
    EXPECT_TRUE(failed.error().ends_with(" [mivor_error_kind=network_timeout attempts=4]")) << failed.error();
    EXPECT_EQ(served.load(), 4);
    // The four failed attempts left no partial file behind.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"clip.mov"}));
}

TEST_F(BackendDownload, ATransferThatStallsFailsByTheStallLimitNotByItsLength) {
    auto env = backend::environment();
    env.download_stall = 400ms;
    backend::ScopedEnvironment short_stall(env);
    ScriptedServer server([](const RecordedRequest& r) {
        Reply reply = movie(64 * 1024);
        if (r.target == "/v/slow/download") {
            // 1.6 s in all, but never 400 ms without a byte.
            reply.piece = 4096;
            reply.pace = 100ms;
        } else {
            // The other link stops sending after 1000 bytes. It fails with a timeout after four
            // attempts and leaves no file.
            reply.fault = Fault::stall_in_body;
            reply.fault_at = 1000;
        }
        return reply;
    });
    auto slow = save_mivo_download_in_dir(server.url("/v/slow/download"), "slow.mov", dir_);
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_TRUE(holds_pattern(*slow, 64 * 1024));
    auto stalled = save_mivo_download_in_dir(server.url("/v/stalled/download"), "stalled.mov", dir_);
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().starts_with("write download: timed out")) << stalled.error();
    EXPECT_TRUE(stalled.error().ends_with("[mivor_error_kind=network_timeout attempts=4]")) << stalled.error();
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"slow.mov"}));
}

TEST_F(BackendDownload, DownloadsRunOneAtATimeAndEachChoosesItsNameInTurn) {
    ScriptedServer server([](const RecordedRequest&) {
        Reply reply = movie(256 * 1024);
        reply.piece = 32 * 1024;
        // 256 KiB in 32 KiB pieces is 8 pieces 20 ms apart, so each transfer lasts at least 140
        // ms.
        reply.pace = 20ms;
        return reply;
    });
    std::vector<base::Result<fs::path>> saved(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < saved.size(); ++i)
        threads.emplace_back([&, i] { saved[i] = save_mivo_download_in_dir(server.url("/v/a/download"), "clip.mov", dir_); });
    for (auto& t : threads) t.join();
    for (const auto& s : saved) ASSERT_TRUE(s) << s.error();
    // Each answer takes at least 8 pauses of 20 ms: one after the other, no two requests come close.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].arrived - requests[i - 1].arrived, 120ms) << i;
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"clip (1).mov", "clip (2).mov", "clip.mov"}));
}

TEST_F(BackendDownload, AFileThatAppearsAtTheChosenNameIsNeverTouched) {
    ScriptedServer server([&](const RecordedRequest&) {
        // While the body is on its way, someone saves a file under the name the download chose.
        touch(dir_ / "clip.mov", "precious");
        return movie(100'000);
    });
    auto saved = save_mivo_download_in_dir(server.url("/v/a/download"), "clip.mov", dir_);
    ASSERT_TRUE(saved) << saved.error();
    // The download moves aside to the next free name instead of replacing the file that appeared.
    EXPECT_EQ(*saved, dir_ / "clip (1).mov");
    EXPECT_EQ(base::read_file(dir_ / "clip.mov").value_or(""), "precious");
    EXPECT_TRUE(holds_pattern(*saved, 100'000));
}

TEST_F(BackendDownload, RedirectsMayOnlyLeadToHttps) {
    ScriptedServer server([](const RecordedRequest& r) {
        // The relative Location resolves against this http server, so it is refused just like the
        // file: URL.
        if (r.target == "/v/a/download") return Reply{.status = 302, .headers = {{"Location", "/file.mov"}}};
        if (r.target == "/v/b/download") return Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
        return movie(10);
    });
    for (const char* path : {"/v/a/download", "/v/b/download"}) {
        auto refused = save_mivo_download_in_dir(server.url(path), "clip.mov", dir_);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "GET " + server.url(path) + " failed: redirect refused: only https is allowed");
    }
    // Two requests in all: neither redirect was followed.
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(BackendDownload, AFolderThatCannotBeMadeIsReported) {
    touch(root_ / "file");
    // The parent of the folder is a regular file, so the folder cannot be made. The error shows
    // that folder creation comes before any request.
    auto failed = save_mivo_download_in_dir("http://127.0.0.1:9/v/a/download", "clip.mov", root_ / "file" / "Downloads");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("create downloads dir: ")) << failed.error();
}

TEST_F(BackendDownload, ALockLeftByAFailedWorkerIsUsedAgainAndReportedOnce) {
    auto client = std::make_shared<telemetry::RecordingClient>();
    // bind_client returns the client it replaces, so it can be bound again afterwards.
    auto previous = telemetry::bind_client(client);
    {
        auto env = backend::environment();
        // The agent factory throws, so the exception leaves save_mivo_download_in_dir while the
        // download lock is held.
        env.make_agent = []() -> std::shared_ptr<platform::http::Agent> { throw std::runtime_error("worker panic"); };
        backend::ScopedEnvironment throwing(env);
        EXPECT_THROW((void)save_mivo_download_in_dir("http://127.0.0.1:9/v/a/download", "clip.mov", dir_),
                     std::runtime_error);
    }
    ScriptedServer server([](const RecordedRequest&) { return movie(10); });
    // Both later downloads succeed, so the lock is usable again after the throw.
    for (const char* name : {"a.mov", "b.mov"}) {
        auto saved = save_mivo_download_in_dir(server.url("/v/a/download"), name, dir_);
        ASSERT_TRUE(saved) << saved.error();
    }
    telemetry::bind_client(previous);
    const telemetry::RecordingClient::Entry report{"download.lock_recovered", telemetry::Level::Error,
                                                   "Recovered download serialization lock after a worker panic"};
    // Exactly one report is recorded, even though two downloads ran after the failure.
    EXPECT_EQ(client->messages(), std::vector{report});
}

}  // namespace
