// The chunk and segment window loop, with an export that writes files of
// chosen sizes or fails where the test says.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>

#include "support/temp_dir.h"
#include "base/json/write.h"
#include "video/post_processing.h"

namespace {

using testing_media::TempDir;
using video::TimeRange;
using video::WindowFile;

// One window as index plus start and end in milliseconds. The defaulted equality lets whole window
// lists be compared.
struct Window {
    uint32_t index;
    uint64_t start_ms, end_ms;
    friend bool operator==(const Window&, const Window&) = default;
};

struct Run {
    std::vector<TimeRange> asked;           // every window the export was asked for
    base::Result<std::vector<WindowFile>> files;
};

// Exports windows of `recording`; window k writes sizes[k] bytes (1 when not
// listed), or fails when it is `failing`.
Run cut(const std::filesystem::path& recording, uint64_t window_ms, uint64_t total_ms,
        std::map<uint32_t, size_t> sizes = {}, std::optional<uint32_t> failing = std::nullopt) {
    Run run;
    // k is compared before it is incremented, so failing = 2 fails the third call. Sizes are then
    // looked up under k - 1, the index of the current window.
    uint32_t k = 0;
    run.files = video::export_windows(recording, "chunk-", "m4a", window_ms, total_ms,
                                      [&](const std::filesystem::path& destination, TimeRange range) -> base::Status {
                                          run.asked.push_back(range);
                                          if (failing == k++) return base::fail("audio export broke");
                                          const size_t size = sizes.contains(k - 1) ? sizes[k - 1] : 1;
                                          // Writes size bytes of 'x', so a size of 0 leaves an
                                          // empty file behind.
                                          std::ofstream(destination) << std::string(size, 'x');
                                          return {};
                                      });
    return run;
}

std::vector<Window> windows_of(const std::vector<WindowFile>& files) {
    std::vector<Window> out;
    for (const auto& f : files) out.push_back({f.index, f.start_ms, f.end_ms});
    return out;
}

TEST(ExportWindows, CutsTheRecordingIntoNumberedWindows) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        uint64_t window, total;
        std::vector<Window> expected;
    };
    // Each window ends at the smaller of start plus width and the total. A zero width or zero
    // total gives no windows. In the overflow case the second window would start at kMax - 10 and
    // its end would overflow, so the run stops after one window without an error.
    const Case cases[] = {
        {"last window shorter", 60'000, 150'000, {{0, 0, 60'000}, {1, 60'000, 120'000}, {2, 120'000, 150'000}}},
        {"exact multiple", 50'000, 150'000, {{0, 0, 50'000}, {1, 50'000, 100'000}, {2, 100'000, 150'000}}},
        {"one window longer than the recording", 60'000, 1'000, {{0, 0, 1'000}}},
        {"zero window", 0, 150'000, {}},
        {"zero total", 60'000, 0, {}},
        {"end overflows: stops", kMax - 10, kMax, {{0, 0, kMax - 10}}},
        {"huge window, huge total", kMax, kMax, {{0, 0, kMax}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = cut(dir / "mivor-1.mov", c.window, c.total);
        ASSERT_TRUE(run.files) << run.files.error();
        EXPECT_EQ(windows_of(*run.files), c.expected);
        EXPECT_EQ(run.asked.size(), c.expected.size());
    }
}

TEST(ExportWindows, FilesAreNamedAfterTheRecordingAndRangesInSeconds) {
    TempDir dir;
    auto run = cut(dir / "mivor-1.mov", 60'000, 150'000);
    ASSERT_TRUE(run.files);
    ASSERT_EQ(run.files->size(), 3u);
    // The file is named as recording stem, dot, prefix and index, dot, extension.
    EXPECT_EQ((*run.files)[2].path, dir / "mivor-1.chunk-2.m4a");
    EXPECT_EQ((*run.files)[2].size_bytes, 1u);
    // Window 2 spans 120000 to 150000 ms, which the export receives as a 120.0 s start and a 30.0
    // s duration.
    EXPECT_DOUBLE_EQ(run.asked[2].start, 120.0);
    EXPECT_DOUBLE_EQ(run.asked[2].duration, 30.0);
}

TEST(ExportWindows, AnEmptyWindowIsDeletedButKeepsItsNumber) {
    TempDir dir;
    // Window 1 writes 0 bytes. It is dropped from the result and its file deleted, while window 2
    // keeps index 2.
    auto run = cut(dir / "mivor-1.mov", 60'000, 150'000, {{1, 0}});
    ASSERT_TRUE(run.files);
    EXPECT_EQ(windows_of(*run.files), (std::vector<Window>{{0, 0, 60'000}, {2, 120'000, 150'000}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "mivor-1.chunk-1.m4a"));
}

TEST(ExportWindows, AnErrorEndsTheRunAndEarlierFilesStay) {
    TempDir dir;
    // The third window fails. The two files written before it stay on disk.
    auto run = cut(dir / "mivor-1.mov", 60'000, 200'000, {}, 2);
    ASSERT_FALSE(run.files);
    EXPECT_EQ(run.files.error(), "audio export broke");
    EXPECT_EQ(run.asked.size(), 3u) << "no window after the failing one";
    EXPECT_TRUE(std::filesystem::exists(dir / "mivor-1.chunk-0.m4a"));
    EXPECT_TRUE(std::filesystem::exists(dir / "mivor-1.chunk-1.m4a"));
}

TEST(ExportWindows, MoreThanAHundredThousandWindowsAreRefused) {
    TempDir dir;
    size_t exported = 0;
    // 100000 windows of 1 ms are at the limit and still accepted. Each one calls the export.
    auto accepted = video::export_windows(dir / "r.mov", "chunk-", "m4a", 1, 100'000,
                                          [&](const auto&, TimeRange) -> base::Status { return ++exported, base::Status{}; });
    ASSERT_TRUE(accepted);
    EXPECT_EQ(exported, 100'000u);
    // One more millisecond makes 100001 windows, which is refused before any export is asked for.
    auto run = cut(dir / "r.mov", 1, 100'001);
    ASSERT_FALSE(run.files);
    EXPECT_EQ(run.files.error(), "too many windows: 100001 ms in windows of 1 ms make 100001 (at most 100000)");
    EXPECT_TRUE(run.asked.empty()) << "refused before any export";
}

TEST(ExportWindows, RecordsWriteTheirKeysInOrder) {
    // Keys are written in a fixed order: index, path, size_bytes, start_ms, end_ms. A video
    // segment adds content_type at the end.
    EXPECT_EQ(base::json::to_compact(video::to_json(video::AudioChunkInfo{2, "/r/a.chunk-2.m4a", 10, 120000, 150000})),
              R"({"index":2,"path":"/r/a.chunk-2.m4a","size_bytes":10,"start_ms":120000,"end_ms":150000})");
    EXPECT_EQ(base::json::to_compact(video::to_json(video::VideoSegmentInfo{0, "/r/a.segment-0.mov", 5, 0, 1000})),
              R"({"index":0,"path":"/r/a.segment-0.mov","size_bytes":5,"start_ms":0,"end_ms":1000,)"
              R"("content_type":"video/quicktime"})");
}

}  // namespace
