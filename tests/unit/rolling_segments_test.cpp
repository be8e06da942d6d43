// Rotation of rolling segments on a scripted wall clock, with recording outputs that write a
// small file of their own: where segments start and end, how they are named, and what a
// failed start leaves.
#include <gtest/gtest.h>

#include <fstream>

#include "base/dirs.h"
#include "base/private_dir.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/macos/environment.h"
#include "video/macos/recording_slot.h"
#include "video/macos/rolling_segments.h"

namespace {

namespace cap = platform::capture;
namespace vm = video::macos;
using namespace std::chrono_literals;
using testing_recorder::CountingSleeper;

// Wall time is whatever a test stores in now, and monotonic time stays at zero. The starting value
// equals the number in the session's file name, so segment offsets begin at 0 ms.
class ScriptedClock final : public base::Clock {
public:
    std::chrono::system_clock::time_point wall() const override { return now; }
    std::chrono::steady_clock::time_point monotonic() const override { return {}; }
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'700'000'000'000ms);
};

// A capture stream on which every call succeeds and does nothing, handing out output ids 1 and 2.
class IdleStream final : public cap::CaptureStream {
public:
    base::Result<cap::OutputId> add_screen_output(cap::ScreenHandler) override { return 1; }
    base::Result<cap::OutputId> add_audio_output(cap::OutputType, cap::AudioHandler) override { return 2; }
    void remove_output(cap::OutputId) override {}
    base::Status start_capture() override { return {}; }
    cap::StopStatus stop_capture() override { return {}; }
    cap::DroppedSamples dropped_samples() const override { return {}; }
};

// Writes its file at once; its removal fails when told.
class FileOutput final : public cap::RecordingOutput {
public:
    explicit FileOutput(std::optional<std::string> remove_error) : remove_error_(std::move(remove_error)) {}
    // Without remove_error, removal reports success and leaves the file written by the environment
    // hook in place.
    base::Status remove() override { return remove_error_ ? base::fail(*remove_error_) : base::Status{}; }

private:
    std::optional<std::string> remove_error_;
};

// Record shared between the environment's recording-output hook and the tests.
struct Outputs {
    // Counts every attempt, refused ones included, because the increment happens before the
    // comparison with refuse_from.
    int starts = 0;
    int refuse_from = 1 << 30;  // starts from this number on fail
    std::optional<std::string> remove_error;
    // Paths of the files written, in start order. A refused start adds none.
    std::vector<std::filesystem::path> paths;
};

class RollingSegmentsTest : public ::testing::Test {
protected:
    // env_ is built by a lambda that copies the default environment and redirects its clock,
    // sleeper and recording-output hook to this fixture. clock_, sleeper_ and outputs_ are
    // declared before env_, so they exist when it is built and are destroyed after it.
    RollingSegmentsTest()
        : env_([this] {
              vm::Environment e = vm::default_environment();
              e.clock = &clock_;
              e.sleeper = &sleeper_;
              e.add_recording_output = [this](cap::CaptureStream&, const cap::RecordingOutputConfiguration& c)
                  -> base::Result<std::unique_ptr<cap::RecordingOutput>> {
                  // Compares the count before incrementing. So refuse_from = 1 lets exactly the
                  // first start through, and 0 refuses even the first.
                  if (outputs_.starts++ >= outputs_.refuse_from) return base::fail("no more outputs");
                  // Writes the file at once, so every finished segment has a 13-byte file whether
                  // or not anything was captured.
                  std::ofstream(c.path) << "segment bytes";
                  outputs_.paths.push_back(c.path);
                  return std::make_unique<FileOutput>(outputs_.remove_error);
              };
              return e;
          }()) {
        session_.stream = std::make_unique<IdleStream>();
        // The primary movie name carries the clock's starting value. Its stem,
        // mivor-1700000000000, becomes the prefix of every segment name.
        session_.path = dir_ / "mivor-1700000000000.mov";
        session_.started_at = clock_.now;
    }

    // The start of a segment-only recording: segment 0 at 0 ms.
    void start_rolling() {
        session_.rolling = vm::RollingSegments::create(session_.path);
        // A failed first start is recorded on the rolling state rather than returned, so later
        // drains can see it.
        if (!vm::start_next_sck_segment(*session_.stream, *session_.rolling, 0)) session_.rolling->failed = true;
    }

    testing_media::TempDir dir_;
    ScriptedClock clock_;
    CountingSleeper sleeper_;
    Outputs outputs_;
    vm::ScopedEnvironment env_;
    vm::ScreenCaptureKitActive session_;
};

// The index is zero-padded to four digits. Wider indices are printed in full, up to the uint32_t
// maximum.
TEST(RollingSegmentNames, IndexHasAtLeastFourDigits) {
    struct Case { uint32_t index; const char* name; };
    const Case cases[] = {
        {0, "s.live-segment-0000.mov"},
        {7, "s.live-segment-0007.mov"},
        {9999, "s.live-segment-9999.mov"},
        {10000, "s.live-segment-10000.mov"},
        {4294967295u, "s.live-segment-4294967295.mov"},
    };
    for (const auto& c : cases) EXPECT_EQ(vm::segment_file_name("s", c.index), c.name) << c.index;
}

TEST(RollingSegmentNames, StemAndFolderComeFromThePrimaryMovie) {
    struct Case { const char* primary; std::filesystem::path dir; const char* stem; };
    const Case cases[] = {
        {"/data/recordings/mivor-42.mov", "/data/recordings", "mivor-42"},
        {"/data/recordings/mivor-42.live.mov", "/data/recordings", "mivor-42.live"},
        {"mivor-42.mov", base::private_dir_path().value(), "mivor-42"},
        {"/data/recordings/\xff\xfe.mov", "/data/recordings", "mivor-recording"},
        {"/data/recordings/.mov", "/data/recordings", ".mov"},
    };
    for (const auto& c : cases) {
        const auto rolling = vm::RollingSegments::create(c.primary);
        EXPECT_EQ(rolling.dir, c.dir) << c.primary;
        EXPECT_EQ(rolling.stem, c.stem) << c.primary;
    }
    // Without a private folder there is no folder at all: never the shared temporary folder nor
    // the working folder, and never a throw out of here.
    testing_support::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    for (const char* tmpdir : {"/proc/none/tmp", "/dev/null"}) {
        // Each ScopedEnv inside the loop sets TMPDIR only for its own iteration, and neither value
        // can serve as a folder.
        testing_support::ScopedEnv env("TMPDIR", tmpdir);
        EXPECT_EQ(vm::RollingSegments::create("mivor-42.mov").dir, std::filesystem::path()) << tmpdir;
    }
}

// An empty dir, which is what create gives without a private folder, fails the start before any
// output is added.
TEST_F(RollingSegmentsTest, NoFolderStartsNoSegment) {
    vm::RollingSegments rolling{.stem = "mivor-42"};
    auto started = vm::start_next_sck_segment(*session_.stream, rolling, 0);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "no private folder for the rolling segments");
    EXPECT_TRUE(outputs_.paths.empty());
}

// A length of 0 ms turns rotation off. A minute later the drain returns nothing, and only the
// first output was ever started.
TEST_F(RollingSegmentsTest, ZeroLengthNeverRotates) {
    start_rolling();
    clock_.now += 60s;
    auto drained = vm::drain_sck_segments(session_, 0, false);
    ASSERT_TRUE(drained) << drained.error();
    EXPECT_TRUE(drained->empty());
    EXPECT_EQ(outputs_.starts, 1);
}

// Segment 0 at 4000 ms is younger than 5000 and keeps running. At 5500 it is rotated. The next
// segment starts at 5500 and at 10500 is exactly 5000 ms old, which also rotates. The one after
// ends at 17750, and the forced drain ends the last at 18050.
TEST_F(RollingSegmentsTest, SegmentsMeetWithoutAGapAndCountUp) {
    start_rolling();
    clock_.now += 4s;
    auto young = vm::drain_sck_segments(session_, 5000, false);
    ASSERT_TRUE(young) << young.error();
    EXPECT_TRUE(young->empty()) << "a segment younger than the length keeps running";

    std::vector<vm::VideoSegmentInfo> all;
    for (auto step : {1500ms, 5000ms, 7250ms}) {
        clock_.now += step;
        auto drained = vm::drain_sck_segments(session_, 5000, false);
        ASSERT_TRUE(drained) << drained.error();
        ASSERT_EQ(drained->size(), 1u);
        all.push_back(drained->front());
    }
    clock_.now += 300ms;
    auto last = vm::drain_sck_segments(session_, 5000, true);
    ASSERT_TRUE(last) << last.error();
    ASSERT_EQ(last->size(), 1u);
    all.push_back(last->front());

    // The ends are cumulative: 4000+1500, then +5000, then +7250, then +300. Each segment starts
    // where the previous one ended.
    const uint64_t expected_ends[] = {5500, 10500, 17750, 18050};
    uint64_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].index, i);
        EXPECT_EQ(all[i].start_ms, start);
        EXPECT_EQ(all[i].end_ms, expected_ends[i]);
        EXPECT_EQ(all[i].path, (dir_ / vm::segment_file_name("mivor-1700000000000", uint32_t(i))).string());
        EXPECT_EQ(all[i].size_bytes, std::string("segment bytes").size());
        EXPECT_EQ(all[i].content_type, "video/quicktime");
        start = all[i].end_ms;
    }
    EXPECT_FALSE(session_.rolling->current) << "a forced drain starts no next segment";
    // A forced drain with nothing running returns an empty list, not an error.
    auto after = vm::drain_sck_segments(session_, 5000, true);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->empty());
}

// With a length of 1 ms, the drain at 2000 ms ends segment 0 and starts the next one at 2000. A
// forced drain in that same millisecond gives it end 2001, one past its start.
TEST_F(RollingSegmentsTest, SameMillisecondEndsOneMillisecondAfterItsStart) {
    start_rolling();
    clock_.now += 2s;
    ASSERT_EQ(vm::drain_sck_segments(session_, 1, false)->front().end_ms, 2000u);
    // The next segment started at 2000 ms and is drained in that same millisecond.
    auto same = vm::drain_sck_segments(session_, 1, true);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->front().start_ms, 2000u);
    EXPECT_EQ(same->front().end_ms, 2001u);
}

// Moving the clock back 10 s puts now at 7000 ms before the recording's start. The forced drain
// still gives the segment that began at 3000 an end of 3001.
TEST_F(RollingSegmentsTest, ClockGoingBackwardsEndsAfterTheStart) {
    start_rolling();
    clock_.now += 3s;
    ASSERT_EQ(vm::drain_sck_segments(session_, 1000, false)->size(), 1u);
    clock_.now -= 10s;  // before the recording's start and the segment's
    auto drained = vm::drain_sck_segments(session_, 1000, true);
    ASSERT_TRUE(drained) << drained.error();
    EXPECT_EQ(drained->front().start_ms, 3000u);
    EXPECT_EQ(drained->front().end_ms, 3001u);
}

// With refuse_from = 0 the first start fails. The single counted attempt shows that neither forced
// nor unforced drains retry it.
TEST_F(RollingSegmentsTest, FailedFirstStartDrainsNothingEver) {
    outputs_.refuse_from = 0;
    start_rolling();
    EXPECT_TRUE(session_.rolling->failed);
    for (bool forced : {false, true}) {
        clock_.now += 10s;
        auto drained = vm::drain_sck_segments(session_, 1000, forced);
        ASSERT_TRUE(drained) << drained.error();
        EXPECT_TRUE(drained->empty());
    }
    EXPECT_EQ(outputs_.starts, 1);
}

TEST_F(RollingSegmentsTest, SystemWithoutRecordingOutputsStartsNone) {
    // Copies the installed environment and replaces only the version tool, with a script printing
    // 14.6. The capability check fails before the add_recording_output hook runs, so starts stays
    // 0 and nothing is current.
    vm::Environment e = vm::environment();
    e.sw_vers_tool = testing_recorder::write_script(dir_ / "sw_vers", "echo 14.6");
    vm::ScopedEnvironment older(e);
    session_.rolling = vm::RollingSegments::create(session_.path);
    EXPECT_EQ(testing_recorder::error_of(vm::start_next_sck_segment(*session_.stream, *session_.rolling, 0)),
              "computer-audio recording needs the capture stream's recording output (capability level 15).");
    EXPECT_EQ(outputs_.starts, 0);
    EXPECT_FALSE(session_.rolling->current);
}

// With refuse_from = 1 the first segment starts but the rotation's next start is refused. The
// drain still returns the ended segment, marks the rolling state failed and files one report, and
// later drains return nothing.
TEST_F(RollingSegmentsTest, FailedNextStartStillAnswersTheEndedSegment) {
    testing_recorder::BoundTelemetry telemetry;
    outputs_.refuse_from = 1;
    start_rolling();
    clock_.now += 6s;
    auto drained = vm::drain_sck_segments(session_, 5000, false);
    ASSERT_TRUE(drained) << drained.error();
    ASSERT_EQ(drained->size(), 1u);
    EXPECT_TRUE(session_.rolling->failed);
    const auto reports = telemetry.with_code("sck_rolling_segment_start_failed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "failed to start next rolling segment: add rolling capture-stream recording output: no more outputs");
    clock_.now += 6s;
    EXPECT_TRUE(vm::drain_sck_segments(session_, 5000, true)->empty());
}

// A failed output removal fails the whole drain. It still clears current and leaves the segment's
// file on disk.
TEST_F(RollingSegmentsTest, FailedRemovalDropsTheSegmentAndKeepsItsFile) {
    outputs_.remove_error = "output refused";
    start_rolling();
    clock_.now += 6s;
    auto drained = vm::drain_sck_segments(session_, 5000, true);
    ASSERT_FALSE(drained);
    EXPECT_EQ(drained.error(), "remove rolling capture-stream recording output: output refused");
    EXPECT_FALSE(session_.rolling->current);
    EXPECT_TRUE(std::filesystem::exists(outputs_.paths.at(0)));
}

// Deleting the segment's file before the drain makes finalizing fail. The drain returns that error
// and files one finalize_failed report.
TEST_F(RollingSegmentsTest, UnsettledSegmentIsDeletedAndReported) {
    testing_recorder::BoundTelemetry telemetry;
    start_rolling();
    std::filesystem::remove(outputs_.paths.at(0));  // the file never appears
    clock_.now += 6s;
    auto drained = vm::drain_sck_segments(session_, 5000, true);
    ASSERT_FALSE(drained);
    EXPECT_TRUE(drained.error().starts_with("rolling segment did not finalize: ")) << drained.error();
    EXPECT_EQ(telemetry.with_code("sck_rolling_segment_finalize_failed").size(), 1u);
}

// With no rolling state yet, the first drain creates one and starts segment 0 at the recording's
// elapsed time of 2500 ms. It returns nothing because no segment has ended.
TEST_F(RollingSegmentsTest, FirstDrainWithoutSegmentsStartsOneAtTheRecordingTime) {
    clock_.now += 2500ms;
    auto first = vm::drain_sck_segments(session_, 1000, false);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->empty());
    ASSERT_TRUE(session_.rolling && session_.rolling->current);
    EXPECT_EQ(session_.rolling->current->start_ms, 2500u);
}

// Without any recording session set up, the length-based drain succeeds with an empty list.
TEST_F(RollingSegmentsTest, NoRecordingDrainsNothing) {
    auto none = vm::drain_recording_segments(1000);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
