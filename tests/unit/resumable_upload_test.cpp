// Resumable storage uploads against the loopback storage server: chunks and their ranges,
// acknowledgements short of a chunk, resets part-way through chunks, probes, and the limits on
// retries and on acknowledgements that bring nothing new.
#include <gtest/gtest.h>

#include "commands/resumable_upload.h"
#include "support/scoped_env.h"
#include "support/storage_server.h"
#include "support/temp_dir.h"
#include "support/upload_fixture.h"

namespace {

using namespace std::chrono_literals;
using commands::kResumableChunkBytes;
using testing_http::StorageFault;
using testing_http::StorageRequest;
using testing_http::StorageServer;
using testing_upload::Progress;

// A binary mebibyte, so 50 * MiB is 52428800 and 12 * MiB + 5 is 12582917. These are the totals
// that appear in the Content-Range strings below.
constexpr uint64_t MiB = 1024 * 1024;

// The fixture builds on UploadTest, which supplies events_, sleeper_, reports_ and dir_. The tests
// read the progress events, the recorded waits and the telemetry reports from those members.
class ResumableUpload : public testing_upload::UploadTest {
protected:

    // Uploads one file with a fixed content type and the label "tmp-r", which comes back as the
    // last field of the final progress event.
    base::Result<commands::UploadResult> upload(const StorageServer& server, const std::filesystem::path& file) {
        return commands::upload_file_to_storage(events_, server.url(), file.string(), {{"content-type", "video/mp4"}},
                                                "tmp-r", true);
    }
    // Keeps only the requests that carried file data, dropping the ones the server marks as
    // probes. This way, counts and ranges refer to chunk PUTs alone.
    std::vector<StorageRequest> chunks(const StorageServer& server) const {
        std::vector<StorageRequest> out;
        for (auto& r : server.requests())
            if (!r.probe) out.push_back(r);
        return out;
    }
    std::vector<Progress> progress() const { return testing_upload::progress_events(*events_); }
};

// 50 MiB in 8 MiB chunks makes seven chunks. The server resets the connection part-way through
// data requests 1 and 4. Each reset is followed by a probe, and the next chunk starts at the
// acknowledged byte rather than at the byte where sending stopped.
TEST_F(ResumableUpload, ResetsInsideChunksResumeFromTheAcknowledgedByteAndTheFileArrivesWhole) {
    const uint64_t size = 50 * MiB;
    StorageServer server({.plan = [](const StorageRequest& r) {
        // Part-way through the second and the fifth chunk the connection is reset.
        if (r.data_index == 1) return StorageFault::reset_after(3 * MiB + 1000);
        if (r.data_index == 4) return StorageFault::reset_after(5 * MiB + 7);
        return StorageFault{};
    }});
    const auto file = dir_ / "recording.mp4";
    const std::string sha = testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (commands::UploadResult{200, R"({"name":"recording.mp4"})"}));
    EXPECT_EQ(server.held(), size);
    EXPECT_EQ(server.sha256(), sha);
    // Each chunk starts where the service's acknowledgement left off and spans at most 8 MiB.
    auto sent = server.requests();
    // Walks the requests in order and derives where the next chunk must begin from how far the
    // previous one was acknowledged.
    uint64_t expected_start = 0;
    int probes = 0;
    for (const auto& r : sent) {
        if (r.probe) {
            ++probes;
            // A probe carries no data and asks about the whole 52428800-byte object.
            EXPECT_EQ(r.content_range, "bytes */52428800");
            continue;
        }
        EXPECT_EQ(r.start, expected_start) << r.content_range;
        EXPECT_EQ(r.end, std::min(size, r.start + kResumableChunkBytes));
        EXPECT_EQ(r.content_length, r.end - r.start);
        if (r.data_index == 1) expected_start = r.start + 3 * MiB;  // kept in whole 256 KiB steps
        else if (r.data_index == 4) expected_start = r.start + 5 * MiB;
        else expected_start = r.end;
    }
    // There is one probe after each of the two resets.
    EXPECT_EQ(probes, 2);
    EXPECT_GE(server.connections(), 3);  // a connection that broke is never used again
    EXPECT_TRUE(sleeper_.slept().empty());  // a probe that shows progress goes straight on
    auto events = progress();
    // Across resets, progress may stall but never goes backwards, and the last event reports the
    // whole file.
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].uploaded, events[i - 1].uploaded);
    EXPECT_EQ(events.back(), (Progress{size, size, "tmp-r"}));
}

// The first chunk, bytes 0-8388607, is acknowledged only up to 4 MiB. So the second chunk starts
// at 4194304 and spans a full 8 MiB to 12582911. The third chunk then carries the remaining 5
// bytes. No probe is needed because the acknowledgement came in the answer itself.
TEST_F(ResumableUpload, AnAcknowledgementShortOfTheChunkMovesTheNextChunk) {
    const uint64_t size = 12 * MiB + 5;
    StorageServer server({.plan = [](const StorageRequest& r) {
        return r.data_index == 0 ? StorageFault::acknowledge_only(4 * MiB) : StorageFault{};
    }});
    const auto file = dir_ / "recording.mp4";
    const std::string sha = testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(server.sha256(), sha);
    auto sent = chunks(server);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].content_range, "bytes 0-8388607/12582917");
    EXPECT_EQ(sent[1].content_range, "bytes 4194304-12582911/12582917");
    EXPECT_EQ(sent[2].content_range, "bytes 12582912-12582916/12582917");
    EXPECT_EQ(sent[2].content_length, 5u);
    EXPECT_EQ(server.connections(), 1);  // the chunks of one upload share its connection
}

TEST_F(ResumableUpload, FilesThatEndOnAChunkEdgeOrAreEmptyEndWithTheRightRequest) {
    struct Case {
        uint64_t size;
        bool last_chunk_acknowledged;  // 308 for the last chunk: the final probe answers
        std::vector<std::string> ranges;
    };
    // An empty file ends with a single request with no body for size 0. A file of exactly one
    // chunk ends with that chunk. If that chunk is answered with a 308 covering the whole size, a
    // probe fetches the final answer.
    const std::vector<Case> cases{
        {0, false, {"bytes */0"}},
        {kResumableChunkBytes, false, {"bytes 0-8388607/8388608"}},
        {kResumableChunkBytes, true, {"bytes 0-8388607/8388608", "bytes */8388608"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.last_chunk_acknowledged);
        // The plan captures c by reference. The server is built anew inside the loop, so it never
        // outlives c.
        StorageServer server({.plan = [&](const StorageRequest& r) {
            return c.last_chunk_acknowledged && !r.probe ? StorageFault::acknowledge_only(c.size) : StorageFault{};
        }});
        const auto file = dir_ / "edge.mp4";
        testing_upload::write_pattern_file(file, c.size);
        auto result = upload(server, file);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->status, 200);
        std::vector<std::string> ranges;
        for (const auto& r : server.requests()) ranges.push_back(r.content_range);
        EXPECT_EQ(ranges, c.ranges);
    }
}

// The 503 first triggers a probe, then a single wait before the same range is sent again. The test
// pins that wait to exactly 1189 ms on the fixture's sleeper.
TEST_F(ResumableUpload, AServerErrorIsProbedAndRetriedAfterABackOff) {
    const uint64_t size = 2 * MiB;
    StorageServer server({.plan = [](const StorageRequest& r) {
        return r.data_index == 0 ? StorageFault::answer(503) : StorageFault{};
    }});
    const auto file = dir_ / "recording.mp4";
    const std::string sha = testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(server.sha256(), sha);
    EXPECT_EQ(sleeper_.slept(), std::vector{1189ms});
    std::vector<std::string> ranges;
    for (const auto& r : server.requests()) ranges.push_back(r.content_range);
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes 0-2097151/2097152", "bytes */2097152", "bytes 0-2097151/2097152"}));
}

// The first chunk succeeds, and every send of the chunk at 8 MiB is acknowledged at 0. That gives
// one chunk plus five tries, which is six chunk requests, with four waits between the five tries.
// The error names the stuck range, and progress never reaches the full size.
TEST_F(ResumableUpload, AServiceThatKeepsAcknowledgingNothingNewIsGivenUpAfterFiveTries) {
    const uint64_t size = 10 * MiB;
    StorageServer server({.plan = [](const StorageRequest& r) {
        return r.start == kResumableChunkBytes ? StorageFault::acknowledge_only(0) : StorageFault{};
    }});
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "resumable upload failed after retries for bytes 8388608-10485759 of 10485760: chunk PUT returned HTTP "
              "308 without progress");
    EXPECT_EQ(chunks(server).size(), 6u);
    EXPECT_EQ(sleeper_.slept().size(), 4u);
    EXPECT_NE(progress().back().uploaded, size);
}

// Every request, probes included, is reset after 1000 bytes. The first chunk is therefore tried
// five times with four growing waits. The error joins the last PUT failure and the failed status
// check, and a failure after retries files no report.
TEST_F(ResumableUpload, FiveFailedAttemptsWithFailedProbesEndWithTheLastErrors) {
    const uint64_t size = 9 * MiB;
    StorageServer server({.plan = [](const StorageRequest&) { return StorageFault::reset_after(1000); }});
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, size);

    auto result = upload(server, file);

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("resumable upload failed after retries for bytes 0-8388607 of 9437184: "
                                           "resumable PUT failed: "))
        << result.error();
    EXPECT_NE(result.error().find("; resumable upload status check failed: "), std::string::npos) << result.error();
    EXPECT_EQ(chunks(server).size(), 5u);
    EXPECT_EQ(sleeper_.slept(), (std::vector{1189ms, 2389ms, 4789ms, 8789ms}));
    EXPECT_TRUE(reports_.reports().empty());
}

// The chunk is answered with 500 and the probe with 404. The upload returns success carrying
// status 404 after just these two requests. It files one report for the non-2xx finish.
TEST_F(ResumableUpload, AProbeAnsweringNotFoundEndsTheUploadWithThatAnswer) {
    StorageServer server({.plan = [](const StorageRequest& r) {
        if (r.probe) return StorageFault::answer(404);
        return StorageFault::answer(500);
    }});
    const auto file = dir_ / "recording.mp4";
    testing_upload::write_pattern_file(file, 1000);

    auto result = upload(server, file);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(server.requests().size(), 2u);
    auto sent = reports_.reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, "storage upload finished with HTTP 404 (bytes=1000, resumable=true)");
}

// The input must start with the exact text "bytes=", and the result is the end number plus one.
// Surrounding whitespace is trimmed, the start text is not checked, and a leading + on the end is
// accepted. A wrong prefix or case, a missing end, a slash or an inner space gives nullopt. The
// largest accepted end is 18446744073709551614, because adding one must still fit in uint64_t.
TEST(ResumableUploadRules, AcknowledgedByteCount) {
    struct Case {
        std::optional<std::string> range;
        std::optional<uint64_t> count;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"bytes=0-8388607", 8388608},
        {"  bytes=0-99 \t", 100},
        {"bytes=anything-+41", 42},
        {"bytes 0-99", std::nullopt},
        {"Bytes=0-99", std::nullopt},
        {"bytes=0-", std::nullopt},
        {"bytes=0-99/100", std::nullopt},
        {"bytes=0- 99", std::nullopt},
        {"bytes=99", std::nullopt},
        {"bytes=0-18446744073709551614", 18446744073709551615ull},
        {"bytes=0-18446744073709551615", std::nullopt},
        {"bytes=0-18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commands::acknowledged_byte_count(c.range), c.count) << c.range.value_or("(none)");
}

}  // namespace
