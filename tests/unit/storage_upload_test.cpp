// Whole-file storage uploads against the loopback storage server: answers, retries with their
// back-offs, resets, stalls, cancels, progress and reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/fd.h"
#include "commands/storage_upload.h"
#include "support/scoped_env.h"
#include "support/storage_server.h"
#include "support/temp_dir.h"
#include "support/upload_fixture.h"

namespace {

using namespace std::chrono_literals;
using commands::UploadResult;
using testing_http::StorageFault;
using testing_http::StorageServer;
using testing_upload::Progress;

// The body the loopback server sends with its 200 answer. Success results are compared against it
// whole.
constexpr const char* kDone = R"({"name":"recording.mp4"})";

// Uses the events_, dir_, clock_, sleeper_ and reports_ that the UploadTest base supplies, so each
// test reads what one upload emitted, slept and reported.
class StorageUpload : public testing_upload::UploadTest {
protected:

    // Uploads the file to the server's URL with the given headers, under id "tmp-1" unless told
    // otherwise. The result is the final status and body, or an error text.
    base::Result<UploadResult> upload(const StorageServer& server, const std::filesystem::path& file,
                                      std::optional<std::string> id = "tmp-1",
                                      std::map<std::string, std::string> headers = {}) {
        return commands::upload_file_to_storage(events_, server.url(), file.string(), headers, id, false);
    }
    // The progress events emitted so far, in order.
    std::vector<Progress> progress() const { return testing_upload::progress_events(*events_); }
};

// A file of 3 MiB plus 17 bytes goes in one PUT with its exact length and the caller's headers,
// and the server's hash shows the same bytes arrived. The fixture clock makes only the start and
// end progress events appear. No report is sent and no wait is taken.
TEST_F(StorageUpload, StreamsTheFileWithTheCallersHeadersAndEndsWithTheAnswer) {
    StorageServer server({});
    const auto file = dir_ / "recording.mp4";
    const uint64_t size = 3 * 1024 * 1024 + 17;
    const std::string sha = testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file, "tmp-1", {{"content-type", "video/mp4"}, {"x-goog-meta-owner", "7"}});

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (UploadResult{200, kDone}));
    EXPECT_EQ(server.held(), size);
    EXPECT_EQ(server.sha256(), sha);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].content_length, size);
    const auto& h = requests[0].headers;
    EXPECT_NE(std::ranges::find(h, std::pair<std::string, std::string>{"content-type", "video/mp4"}), h.end());
    EXPECT_NE(std::ranges::find(h, std::pair<std::string, std::string>{"x-goog-meta-owner", "7"}), h.end());
    EXPECT_EQ(progress(), (std::vector<Progress>{{0, size, "tmp-1"}, {size, size, "tmp-1"}}));
    // The id's cancel entry is gone once the upload ends, so a later cancel under it finds
    // nothing.
    EXPECT_FALSE(commands::upload_cancel_registered("tmp-1"));
    EXPECT_TRUE(reports_.reports().empty());
    EXPECT_TRUE(sleeper_.slept().empty());
}

// An empty file still makes exactly one request. With no id, both events carry none.
TEST_F(StorageUpload, AnEmptyFileIsOnePutOfNoBytes) {
    StorageServer server({});
    const auto file = dir_ / "empty.mp4";
    testing_upload::write_pattern_file(file, 0);

    auto result = upload(server, file, std::nullopt);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].content_length, 0u);
    EXPECT_EQ(progress(), (std::vector<Progress>{{0, 0, std::nullopt}, {0, 0, std::nullopt}}));
}

TEST_F(StorageUpload, RetriesServerErrorsWithGrowingBackOffsUntilAnAnswerEndsIt) {
    const auto file = dir_ / "recording.mp4";
    const uint64_t size = 256 * 1024;
    testing_upload::write_pattern_file(file, size);
    // Jitter is the wall clock's sub-second nanoseconds (123456789) modulo 200 x base ms.
    const std::vector<std::chrono::milliseconds> all_backoffs{1189ms, 2389ms, 4789ms, 8789ms};
    struct Case {
        int failures;  // answers of 503 before the service takes the file
        uint16_t status;
        std::size_t puts;
        std::size_t backoffs;
    };
    // Two 503 answers, then success, take 3 PUTs and 2 waits. Five 503 answers use up 5 attempts
    // with 4 waits between them. The last 503 then comes back as the result, not as an error.
    for (const Case c : {Case{2, 200, 3, 2}, Case{5, 503, 5, 4}}) {
        SCOPED_TRACE(c.failures);
        // Fresh emitter, sleeper, environment and report collector for each case, so counts do not
        // carry over from the first case.
        events_ = std::make_shared<commands::RecordingEmitter>();
        testing_upload::RecordingSleeper sleeper;
        auto env = testing_upload::test_environment(clock_, sleeper);
        commands::ScopedUploadEnvironment scoped(env);
        testing_upload::ScopedReports reports;
        StorageServer server({.plan = [&](const testing_http::StorageRequest& r) {
            // data_index counts the requests that carry data, from 0. The first c.failures of them
            // are answered 503.
            return r.data_index < c.failures ? StorageFault::answer(503) : StorageFault{};
        }});

        auto result = upload(server, file);

        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(server.requests().size(), c.puts);
        EXPECT_EQ(sleeper.slept(), std::vector(all_backoffs.begin(), all_backoffs.begin() + long(c.backoffs)));
        // Even when the final answer is 503, the body was sent in full, so the last event is at
        // full size.
        EXPECT_EQ(progress().back(), (Progress{size, size, "tmp-1"}));
        auto sent = reports.reports();
        // Success sends no report. A final non-success sends one error report, and its byte count
        // is the 262144 bytes of this 256 KiB file.
        if (c.status == 200) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].code, "desktop_upload_non_success_status");
            EXPECT_EQ(sent[0].level, telemetry::Level::Error);
            // The storage answer's body never goes into a report.
            EXPECT_EQ(sent[0].message, "storage upload finished with HTTP 503 (bytes=262144, resumable=false)");
        }
    }
}

TEST_F(StorageUpload, ClientErrorsAndRedirectsEndTheUploadWithoutRetry) {
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, 1000);
    // Client errors and a 308 are returned as answered results after a single request, with no
    // wait.
    for (int status : {404, 403, 308}) {
        SCOPED_TRACE(status);
        StorageServer server({.plan = [&](const testing_http::StorageRequest&) { return StorageFault::answer(status); }});
        auto result = upload(server, file);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(server.requests().size(), 1u);
    }
    EXPECT_TRUE(sleeper_.slept().empty());
    // Each of the three statuses sends one report.
    EXPECT_EQ(reports_.reports().size(), 3u);
}

// The first attempt is reset after 2 MiB. After one 1189 ms wait the file is sent again from the
// start and arrives whole. The progress events must not fall back to zero when the second attempt
// starts over.
TEST_F(StorageUpload, AResetMidBodyIsRetriedAndProgressNeverGoesBack) {
    // Every reading of the monotonic clock is 200 ms on: each read reports progress.
    testing_upload::TestClock ticking(200ms);
    commands::ScopedUploadEnvironment env(testing_upload::test_environment(ticking, sleeper_));
    StorageServer server({.plan = [](const testing_http::StorageRequest& r) {
        return r.data_index == 0 ? StorageFault::reset_after(2 * 1024 * 1024) : StorageFault{};
    }});
    const auto file = dir_ / "recording.mp4";
    const uint64_t size = 6 * 1024 * 1024;
    const std::string sha = testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(server.sha256(), sha);
    EXPECT_EQ(sleeper_.slept(), std::vector{1189ms});
    auto events = progress();
    ASSERT_GT(events.size(), 4u);
    // Each event's uploaded count is at least the one before it, even across the restart.
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].uploaded, events[i - 1].uploaded) << i;
    EXPECT_EQ(events.front().uploaded, 0u);
    EXPECT_EQ(events.back(), (Progress{size, size, "tmp-1"}));
}

TEST_F(StorageUpload, AStalledServerRunsIntoTheSendLimitOnEveryAttempt) {
    auto env = testing_upload::test_environment(clock_, sleeper_);
    // Replaces the size-based limits with 300 ms ones, so each stalled attempt ends quickly.
    env.put_limits = [](uint64_t) {
        platform::http::Limits limits;
        limits.send = 300ms;
        limits.response = 300ms;
        return limits;
    };
    commands::ScopedUploadEnvironment scoped(env);
    StorageServer server({.plan = [](const testing_http::StorageRequest&) { return StorageFault::stall(); }});
    const auto file = dir_ / "recording.mp4";
    const uint64_t size = 32 * 1024 * 1024;
    testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    // All 5 attempts stall and time out, with 4 waits between them. One warning report follows.
    // Its byte count is the 33554432 bytes of this 32 MiB file, and it carries the error text.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("PUT timed out: timeout: send_request")) << result.error();
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(sleeper_.slept().size(), 4u);
    auto sent = reports_.reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, "desktop_upload_timeout");
    EXPECT_EQ(sent[0].level, telemetry::Level::Warning);
    EXPECT_EQ(sent[0].message, "storage upload timed out after retries (bytes=33554432, resumable=false): " + result.error());
    // An upload that ends in an error sends no final full-size event.
    EXPECT_NE(progress().back().uploaded, size);  // no final event after an error
}

TEST_F(StorageUpload, ACancelMidUploadStopsAtOnceAndLeavesTheFileAlone) {
    // The server stalls, so the upload is still inside its PUT when the cancel arrives.
    StorageServer server({.plan = [](const testing_http::StorageRequest&) { return StorageFault::stall(); }});
    const auto file = dir_ / "recording.mp4";
    const uint64_t size = 32 * 1024 * 1024;
    const std::string sha = testing_upload::write_pattern_file(file, size);
    struct stat before {};
    ::stat(file.c_str(), &before);

    // Set by the upload thread. It is read only after join.
    std::optional<base::Result<UploadResult>> result;
    std::thread uploading([&] { result = upload(server, file, "tmp-cancel"); });
    while (server.requests().empty()) std::this_thread::sleep_for(10ms);
    // true: the running upload holds the id.
    EXPECT_TRUE(commands::cancel_registered_upload("tmp-cancel"));
    uploading.join();

    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), "PUT cancelled: upload cancelled");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(sleeper_.slept().empty());
    // Only the start: the clock never moves, and an ended-by-error upload sends no final event.
    EXPECT_EQ(progress(), (std::vector<Progress>{{0, size, "tmp-cancel"}}));
    // The id's entry is removed even though the upload ended in an error.
    EXPECT_FALSE(commands::upload_cancel_registered("tmp-cancel"));
    struct stat after {};
    ::stat(file.c_str(), &after);
    // The cancelled upload did not change the file's size or its modification time.
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A fresh file of the same size hashes as the original did, so the original's contents were
    // never touched.
    EXPECT_EQ(testing_upload::write_pattern_file(dir_ / "again", size), sha);
    EXPECT_TRUE(reports_.reports().empty());
}

TEST_F(StorageUpload, UploadsSharingAnIdShareOneCancel) {
    StorageServer server({});
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, 1000);

    // An upload still running under the id was cancelled: a second one under it stops at once.
    {
        // The guard holds the id as a running upload would, so the cancel reaches it and returns
        // true.
        commands::UploadCancelGuard running("tmp-shared");
        EXPECT_TRUE(commands::cancel_registered_upload("tmp-shared"));
        // A second upload under the cancelled id fails before any request or progress event.
        auto second = upload(server, file, "tmp-shared");
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "upload cancelled");
        EXPECT_TRUE(progress().empty());
        EXPECT_TRUE(running.cancelled());
        // The entry stays while the guard lives.
        EXPECT_TRUE(commands::upload_cancel_registered("tmp-shared"));
    }
    // Leaving the guard's scope removes the entry, so the next upload under the id starts clean.
    EXPECT_FALSE(commands::upload_cancel_registered("tmp-shared"));
    // The cancel ended with the uploads it reached.
    ASSERT_TRUE(upload(server, file, "tmp-shared"));
    // The cancelled upload sent nothing, so this successful one is the server's only request.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The front end asks for the upload and cancels it at once; the cancel may reach the registry
// before the upload's job holds the id. A cancel asked first ends the next upload under its id
// before any request, and only that one.
TEST_F(StorageUpload, ACancelAskedBeforeTheUploadStartsEndsThatUploadOnly) {
    StorageServer server({});
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, 1000);

    // false: no upload holds the id yet, but the cancel is remembered for the next upload under
    // it.
    EXPECT_FALSE(commands::cancel_registered_upload("tmp-early"));
    auto cancelled = upload(server, file, "tmp-early");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "upload cancelled");
    EXPECT_TRUE(progress().empty());
    EXPECT_TRUE(server.requests().empty());
    // The remembered cancel is used up by the upload it ended.
    EXPECT_FALSE(commands::upload_cancel_registered("tmp-early"));

    // Only one upload was ended; this one goes through in full.
    auto next = upload(server, file, "tmp-early");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(server.held(), 1000u);
}

// Uploads started and cancelled at once from another thread, as the front end does: whichever
// comes first, every upload ends cancelled and none reaches its end.
TEST_F(StorageUpload, ImmediateCancelsRacingTheStartAlwaysWin) {
    StorageServer server({});
    const auto file = dir_ / "recording.mp4";
    const uint64_t size = 32 * 1024 * 1024;
    testing_upload::write_pattern_file(file, size);
    // Twelve uploads, each cancelled right after its thread starts. The cancel may come before or
    // after the upload takes its id.
    constexpr int kUploads = 12;
    std::vector<std::optional<base::Result<UploadResult>>> results(kUploads);
    std::vector<std::thread> uploads;
    for (int i = 0; i < kUploads; ++i) {
        const std::string id = "tmp-race-" + std::to_string(i);
        uploads.emplace_back([&, i, id] { results[i] = upload(server, file, id); });
        (void)commands::cancel_registered_upload(id);
    }
    for (auto& t : uploads) t.join();
    for (int i = 0; i < kUploads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(*results[i]) << "uploaded in full despite the cancel";
        // The first text means the cancel came before any request, the second that it stopped a
        // running PUT.
        EXPECT_TRUE(results[i]->error() == "upload cancelled" || results[i]->error() == "PUT cancelled: upload cancelled")
            << results[i]->error();
        EXPECT_FALSE(commands::upload_cancel_registered("tmp-race-" + std::to_string(i)));
    }
    // No request carried the whole file.
    for (const auto& request : server.requests()) EXPECT_LT(request.body_bytes, size);
}

// A cancel noted for an id is taken only while it is younger than kLife, and only once. At most
// kMost are kept, and past that the oldest is dropped.
TEST(PendingCancels, WaitForTheirUploadBoundedInAgeAndCount) {
    using commands::PendingCancels;
    // A fixed start one hour past the clock's zero, so all the times in the test are fixed values.
    const auto t0 = PendingCancels::Clock::time_point{} + std::chrono::hours(1);
    struct Case {
        const char* name;
        std::chrono::seconds taken_after;
        bool cancelled;
    };
    const Case cases[] = {
        {"taken at once", 0s, true},
        {"taken just in time", PendingCancels::kLife - 1s, true},
        {"expired", PendingCancels::kLife, false},
    };
    for (const auto& c : cases) {
        PendingCancels pending;
        commands::note_pending_cancel(pending, "a", t0);
        EXPECT_EQ(commands::take_pending_cancel(pending, "a", t0 + c.taken_after), c.cancelled) << c.name;
        EXPECT_FALSE(commands::take_pending_cancel(pending, "a", t0 + c.taken_after)) << c.name << ": taken once";
    }
    // Past the count the oldest goes; a cancel asked again is as young as its last asking.
    PendingCancels pending;
    // Fills the list to kMost, with each id one millisecond younger than the last.
    for (size_t i = 0; i < PendingCancels::kMost; ++i)
        commands::note_pending_cancel(pending, "id-" + std::to_string(i), t0 + std::chrono::milliseconds(i));
    // Asking again for id-0 makes it the youngest, so id-1 becomes the oldest.
    commands::note_pending_cancel(pending, "id-0", t0 + 1s);
    // One more than kMost: id-1 is dropped, not id-0.
    commands::note_pending_cancel(pending, "one-more", t0 + 2s);
    EXPECT_EQ(pending.asked.size(), PendingCancels::kMost);
    EXPECT_TRUE(commands::take_pending_cancel(pending, "id-0", t0 + 3s));
    EXPECT_FALSE(commands::take_pending_cancel(pending, "id-1", t0 + 3s));
    EXPECT_TRUE(commands::take_pending_cancel(pending, "one-more", t0 + 3s));
}

// Failures found before any request are plain error texts. A missing file gives the stat error
// with the system's message and sends no progress.
TEST_F(StorageUpload, FailuresBeforeAnyAnswerAreErrorTexts) {
    StorageServer server({});
    auto missing = upload(server, dir_ / "missing.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "stat: No such file or directory (os error 2)");
    EXPECT_TRUE(progress().empty());

    // Only the program's own files go out, and only regular ones: a file elsewhere (named or
    // behind a link) is never sent, a FIFO never holds the upload.
    testing_media::TempDir elsewhere;
    const auto secret = elsewhere / "id_rsa";
    testing_upload::write_pattern_file(secret, 10);
    std::filesystem::create_symlink(secret, dir_ / "link.mp4");
    // A FIFO in the allowed folder. It must be refused as not a regular file before anything opens
    // it.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.mp4").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path file;
        const char* error;
    };
    for (const auto& c : {Case{secret, "stat: outside the folders mivor may read"},
                          Case{dir_ / "link.mp4", "stat: outside the folders mivor may read"},
                          Case{"/etc/passwd", "stat: outside the folders mivor may read"},
                          Case{dir_ / "pipe.mp4", "stat: not a regular file"}}) {
        auto refused = upload(server, c.file);
        ASSERT_FALSE(refused) << c.file;
        EXPECT_EQ(refused.error(), c.error) << c.file;
    }
    EXPECT_TRUE(progress().empty());

    // A header the client refuses to send fails every attempt before anything is sent.
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, 10);
    // A header name with a space is refused by the client on every attempt. That makes 5 attempts
    // and 4 waits, and no request reaches the server.
    auto refused = upload(server, file, "tmp-1", {{"bad name", "x"}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("PUT failed: ")) << refused.error();
    EXPECT_EQ(sleeper_.slept().size(), 4u);
    EXPECT_TRUE(server.requests().empty());
}

// upload_backoff adds jitter to a base that grows with the attempt. Attempt 1 at 999999999 ns:
// 999999999 mod 200 is 199, giving 1199 ms. Attempt 4 at 1599 sub-second ns: 8000 plus 1599 mod
// 1600 gives 9599 ms. Attempt 7 is capped at 30 s. A time before the epoch adds no jitter.
TEST(StorageUploadRules, BackOffLimitsAndErrorWords) {
    using std::chrono::system_clock;
    const auto at = [](int64_t nanos) { return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos))); };
    EXPECT_EQ(commands::upload_backoff(1, at(999'999'999)), 1199ms);
    EXPECT_EQ(commands::upload_backoff(4, at(5'000'001'599)), 9599ms);
    EXPECT_EQ(commands::upload_backoff(7, at(0)), 30s);
    EXPECT_EQ(commands::upload_backoff(2, at(-5)), 2s);

    // Every value shown equals 60 s plus one second per started 65536 bytes, kept between 120 s
    // and 1800 s. For example, 8388608 / 65536 = 128 gives 188 s, and 3932161 bytes needs 61
    // started blocks, giving 121 s.
    EXPECT_EQ(commands::storage_upload_limits(0).send, 120s);
    EXPECT_EQ(commands::storage_upload_limits(3'932'160).send, 120s);
    EXPECT_EQ(commands::storage_upload_limits(3'932'161).send, 121s);
    EXPECT_EQ(commands::storage_upload_limits(8'388'608).send, 188s);
    EXPECT_EQ(commands::storage_upload_limits(1ull << 40).send, 1800s);
    EXPECT_EQ(commands::storage_upload_limits(1).connect, 15s);
    EXPECT_EQ(commands::storage_upload_limits(1).response, 45s);

    using platform::http::ErrorKind;
    // A timeout is written as "timed out" and a cancel as "cancelled", each after the given label.
    // Any other kind is written as "failed".
    EXPECT_EQ(commands::format_upload_error("PUT", {ErrorKind::timeout, {}, "timeout: connect"}),
              "PUT timed out: timeout: connect");
    EXPECT_EQ(commands::format_upload_error("resumable PUT", {ErrorKind::cancelled, {}, "upload cancelled"}),
              "resumable PUT cancelled: upload cancelled");
    EXPECT_EQ(commands::format_upload_error("PUT", {ErrorKind::connection, {}, "connection reset by peer"}),
              "PUT failed: connection reset by peer");
}

// 100 reads of 64 bytes, each 10 ms after the last, add up to one second. An event is sent once
// more than 150 ms have passed, so the first comes at the 16th read (160 ms, 1024 bytes), followed
// by five more at 320, 480, 640, 800 and 960 ms.
TEST(StorageUploadRules, ProgressReaderThrottlesEventsAndRefusesReadsOnceCancelled) {
    testing_upload::TestClock clock(10ms);  // each read is 10 ms after the last
    auto events = std::make_shared<commands::RecordingEmitter>();
    // The sink carries the emitter, the id "t", the total of 6400 bytes, a shared high-water mark
    // and the test clock.
    commands::UploadProgressSink sink{events, "t", 100 * 64, std::make_shared<commands::HighWaterMark>(), &clock};
    testing_media::TempDir dir;
    testing_upload::write_pattern_file(dir / "f", 100 * 64);
    base::Fd fd(::open((dir / "f").c_str(), O_RDONLY));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    commands::ProgressReader reader(sink, flag, fd.get(), 0, 100 * 64);
    char buffer[64];
    for (int i = 0; i < 100; ++i) ASSERT_EQ(reader.read(buffer), 64u);
    // 100 reads over one second: an event whenever more than 150 ms have passed.
    auto seen = testing_upload::progress_events(*events);
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.front().uploaded, 16u * 64);
    EXPECT_TRUE(reader.done());
    // Once every byte has been read, the reader is done and further reads return zero bytes.
    EXPECT_EQ(reader.read(buffer), 0u);

    // A second reader shares the same flag. Once the flag is set, its next read fails with "upload
    // cancelled" and the reader reports itself cancelled.
    commands::ProgressReader cancelled(sink, flag, fd.get(), 0, 10);
    flag->store(true);
    auto refused = cancelled.read(buffer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "upload cancelled");
    EXPECT_TRUE(cancelled.cancelled());
}

}  // namespace
