// How the export primitives wait for a session, start to finish, with a
// scripted session and a clock that jumps: 150 ms slices, progress reports,
// the 600 s limit of copies, and the texts of every way a session can end.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "base/files.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "video/compress_macos/compress_to_mp4.h"
#include "video/extract_audio_macos/extract_to_m4a.h"
#include "video/segment_macos/export_passthrough.h"

namespace {

using namespace std::chrono_literals;
using testing_media::SecondPerRead;
using platform::media::ExportRequest;
using platform::media::ExportStatus;
using testing_media::TempDir;

// What a scripted session did, kept after the session is gone.
struct Script {
    std::vector<float> progress;  // values handed out, one per read; done after the last
    // The status the session takes when it finishes; Completed unless a case sets Failed,
    // Cancelled or Unknown.
    ExportStatus end = ExportStatus::Completed;
    std::optional<std::string> error;
    // When set, the session never calls done, so only the caller's time limit or a cancel can end
    // the wait.
    bool never_ends = false;
    // Filled in by the session:
    std::optional<ExportRequest> request;
    // Counts progress() calls. A copy export must leave it at 0.
    int reads = 0;
    bool cancelled = false;
};

// Plays back a Script. With no progress values, start finishes at once. Otherwise the read that
// hands out the last value finishes the session, so done fires from inside progress().
class ScriptedSession final : public platform::media::ExportSession {
public:
    explicit ScriptedSession(Script& script) : script_(script) {}
    void start(std::function<void()> done) override {
        done_ = std::move(done);
        if (script_.progress.empty() && !script_.never_ends) finish();
    }
    float progress() const override {
        // script_ is a reference, so the count can change inside a const method. Reads past the
        // end repeat the last value.
        const size_t at = size_t(script_.reads++);
        const float value = at < script_.progress.size() ? script_.progress[at] : script_.progress.back();
        // progress() is const but finishing changes status_ and calls done, hence the const_cast.
        if (at + 1 == script_.progress.size() && !script_.never_ends) const_cast<ScriptedSession*>(this)->finish();
        return value;
    }
    void cancel() override {
        script_.cancelled = true;
        status_ = ExportStatus::Cancelled;
    }
    ExportStatus status() const override { return status_; }
    std::optional<std::string> error_description() const override { return script_.error; }

private:
    void finish() {
        status_ = script_.end;
        done_();
    }
    Script& script_;
    std::function<void()> done_;
    ExportStatus status_ = ExportStatus::Exporting;
};

// Every session this environment makes records its request into the script, so a case can check
// the preset, gain and range that were asked for. The slice is zero.
video::ExportEnv scripted(Script& script, const base::Clock* clock = &base::system_clock()) {
    return {.make_session = [&script](const ExportRequest& request) -> std::unique_ptr<platform::media::ExportSession> {
                script.request = request;
                return std::make_unique<ScriptedSession>(script);
            },
            .clock = clock,
            .slice = 0ms};
}

TEST(ExportWait, CompressionReportsZeroEachPollThenOne) {
    Script script{.progress = {0.25f, 0.5f, 0.9f}};
    std::vector<float> seen;
    ASSERT_TRUE(video::compress_macos::compress_to_mp4_with_gain("in.mov", "out.mp4", false,
                                                                 [&](float p) { seen.push_back(p); }, 5, scripted(script)));
    // 0.9 once from the slice that ran out, once more after the signal.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.9f, 0.9f, 1.0f}));
    // Gain 5 was passed, but the apply flag is false, so no gain reaches the request. The 1080p
    // H.264 preset and the network option are always set here.
    EXPECT_EQ(script.request->preset, platform::media::ExportPreset::H264_1920x1080);
    EXPECT_FALSE(script.request->audio_gain) << "the gain is read only when asked to apply it";
    EXPECT_TRUE(script.request->optimize_for_network);
}

TEST(ExportWait, CompressionEndsWithOneAlsoWhenItFails) {
    // The session hands out 0.3, then ends as Failed with an error text.
    Script script{.progress = {0.3f}, .end = ExportStatus::Failed, .error = "Cannot Encode"};
    std::vector<float> seen;
    auto done = video::compress_macos::compress_to_mp4_with_gain("in.mov", "out.mp4", true,
                                                                 [&](float p) { seen.push_back(p); }, 5, scripted(script));
    ASSERT_FALSE(done);
    // The Failed status prints as 4, followed by the session's error text. The progress callback
    // still starts at 0 and ends at 1.
    EXPECT_EQ(done.error(), "export failed (status 4): Cannot Encode");
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(script.request->audio_gain, 5.0f);
}

// The clock moves on at each read and the session never ends, so the copy reaches its 600 s limit,
// cancels the session and reports the timeout.
TEST(ExportWait, CopiesAreCancelledAtTheLimit) {
    Script script{.progress = {0.1f}, .never_ends = true};
    SecondPerRead clock;
    auto done = video::segment_macos::export_passthrough("in.mov", "out.mov", std::nullopt, scripted(script, &clock));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "video export timed out after 600s");
    EXPECT_TRUE(script.cancelled);
    EXPECT_EQ(script.reads, 0) << "copies report no progress";
}

TEST(ExportWait, AudioExportsWaitWithoutALimit) {
    Script script;
    // Ends by itself after 1000 polls, long past any limit the clock would hit.
    struct Ender final : base::Clock {
        std::function<void()> end;
        mutable int reads = 0;
        std::chrono::system_clock::time_point wall() const override { return {}; }
        std::chrono::steady_clock::time_point monotonic() const override {
            if (++reads == 1000 && end) end();
            return std::chrono::steady_clock::time_point(std::chrono::hours(reads));
        }
    } ender;
    auto env = scripted(script, &ender);
    std::function<void()> finish;
    env.make_session = [&](const ExportRequest& request) -> std::unique_ptr<platform::media::ExportSession> {
        script.request = request;
        // Late's start only stores a finisher. Nothing ends the session until the clock's 1000th
        // read calls it.
        struct Late final : platform::media::ExportSession {
            std::function<void()>* finish;
            ExportStatus status_ = ExportStatus::Exporting;
            void start(std::function<void()> done) override {
                *finish = [this, done] { status_ = ExportStatus::Completed, done(); };
            }
            float progress() const override { return 0; }
            void cancel() override { status_ = ExportStatus::Cancelled; }
            ExportStatus status() const override { return status_; }
            std::optional<std::string> error_description() const override { return std::nullopt; }
        };
        auto session = std::make_unique<Late>();
        session->finish = &finish;
        return session;
    };
    ender.end = [&] { finish(); };
    ASSERT_TRUE(video::extract_audio_macos::extract_to_m4a_range_with_gain("in.mov", "out.m4a", std::nullopt, false, 1, env));
    // The export returns successfully only after the session was finished at the 1000th read, so
    // the audio wait never gave up on time.
    EXPECT_GE(ender.reads, 1000);
}

TEST(ExportWait, EveryEndReadsAsItsStatus) {
    struct Case {
        const char* name;
        ExportStatus end;
        std::optional<std::string> error;
        std::string text;
    };
    // Status numbers as printed: Failed is 4, Cancelled is 5 and Unknown is 0. A missing error
    // description prints as "unknown error".
    const Case cases[] = {
        {"failed", ExportStatus::Failed, "Operation Stopped", "audio export failed (status 4): Operation Stopped"},
        {"cancelled, no error", ExportStatus::Cancelled, std::nullopt, "audio export failed (status 5): unknown error"},
        {"never started", ExportStatus::Unknown, std::nullopt, "audio export failed (status 0): unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no progress values, the session ends as soon as it is started.
        Script script{.end = c.end, .error = c.error};
        auto done = video::extract_audio_macos::extract_to_m4a_range_with_gain("in.mov", "out.m4a", std::nullopt, false, 1,
                                                                               scripted(script));
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.text);
    }
}

TEST(ExportWait, APresetWithoutASessionIsUnavailable) {
    // A factory that returns no session reads as nothing to export. The audio primitive has its
    // own text, and compression and copying share another.
    video::ExportEnv none{.make_session = [](const ExportRequest&) { return nullptr; }};
    EXPECT_EQ(video::compress_macos::compress_to_mp4_with_gain("a", "b", false, {}, 1, none).error(),
              "This file holds neither a picture nor sound to export.");
    EXPECT_EQ(video::extract_audio_macos::extract_to_m4a_range_with_gain("a", "b", std::nullopt, false, 1, none).error(),
              "This recording has no sound to extract.");
    EXPECT_EQ(video::segment_macos::export_passthrough("a", "b", std::nullopt, none).error(),
              "This file holds neither a picture nor sound to export.");
}

TEST(ExportWait, AFailedExportLeavesTheDestinationAsItWasAndPathsAreChecked) {
    TempDir dir;
    const auto old_output = dir / "out.m4a";
    std::ofstream(old_output) << "stale";
    Script script;
    // These bytes are not valid UTF-8, so this path cannot be turned into text.
    const std::string bad("\xff\xfe.mov");
    auto done = video::extract_audio_macos::extract_to_m4a_range_with_gain(bad, old_output, std::nullopt, false, 1,
                                                                           scripted(script));
    EXPECT_EQ(done.error(), "src path is not valid UTF-8");
    EXPECT_EQ(base::read_file(old_output).value_or(""), "stale");
    // Only the destination is bad here, and the error names dst.
    EXPECT_EQ(video::segment_macos::export_passthrough("in.mov", dir / bad, std::nullopt, scripted(script)).error(),
              "dst path is not valid UTF-8");
    // When both paths are bad, src is reported, so the source is checked first.
    EXPECT_EQ(video::segment_macos::export_passthrough(bad, dir / bad, std::nullopt, scripted(script)).error(),
              "src path is not valid UTF-8");
    // No path check reached the session factory, so no request was ever recorded.
    EXPECT_FALSE(script.request) << "no session for a path that is not text";
}

TEST(ExportWait, AnExistingDestinationIsReplacedOnlyByAFinishedExport) {
    for (const auto end : {ExportStatus::Completed, ExportStatus::Failed}) {
        TempDir dir;
        const auto output = dir / "talk.segment-0.mov";
        ASSERT_TRUE(base::write_file_atomic(output, "the user's own"));
        Script script{.end = end, .error = "broken"};
        std::string seen_while_writing;
        video::ExportEnv env = scripted(script);
        const auto make = env.make_session;
        // The export is handed a different file in the same directory as the output. The user's
        // file is read while that other file is being written.
        env.make_session = [&](const ExportRequest& request) {
            EXPECT_NE(request.destination, output);
            EXPECT_EQ(request.destination.parent_path(), dir.path());
            (void)base::write_file_atomic(request.destination, "new movie");
            seen_while_writing = base::read_file(output).value_or("");
            return make(request);
        };
        const auto done = video::segment_macos::export_passthrough("in.mov", output, std::nullopt, env);
        EXPECT_EQ(seen_while_writing, "the user's own");
        // Only a Completed session replaces the file. A Failed one keeps the old content and
        // returns an error.
        EXPECT_EQ(done.has_value(), end == ExportStatus::Completed);
        EXPECT_EQ(base::read_file(output).value_or(""), end == ExportStatus::Completed ? "new movie" : "the user's own");
        // Exactly one file remains either way, so the written file is either moved into place or
        // removed.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a part file was left";
    }
}

TEST(ExportWait, RangesAreClampedAndPutOnTheSixHundredthGrid) {
    struct Case {
        const char* name;
        bool audio;
        video::TimeRange in;
        double start, duration;
    };
    const double nan = std::nan("");
    // Negative or NaN starts become 0, as do negative or NaN durations in audio cases. A copy's
    // duration of 2 is kept. Times are rounded to 1/600 s: 0.0009 × 600 = 0.54 rounds to 1, giving
    // 1/600. 60.0004 × 600 = 36000.24 rounds to 36000, giving 60. 0.005 × 600 = 3 is kept as
    // 3/600.
    const Case cases[] = {
        {"audio negative start and duration", true, {-1, -2}, 0, 0},
        {"audio not-a-number", true, {nan, nan}, 0, 0},
        {"copy negative start", false, {-1, 2}, 0, 2},
        {"copy not-a-number start", false, {nan, 2}, 0, 2},
        {"milliseconds rounded to 1/600 s", true, {0.0009, 60.0004}, 1.0 / 600, 60.0},
        {"1/600 steps kept", false, {0.005, 1.0}, 3.0 / 600, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        if (c.audio)
            ASSERT_TRUE(video::extract_audio_macos::extract_to_m4a_range_with_gain("in.mov", "o.m4a", c.in, false, 1,
                                                                                   scripted(script)));
        else
            ASSERT_TRUE(video::segment_macos::export_passthrough("in.mov", "o.mov", c.in, scripted(script)));
        ASSERT_TRUE(script.request->range);
        EXPECT_DOUBLE_EQ(script.request->range->start, c.start);
        EXPECT_DOUBLE_EQ(script.request->range->duration, c.duration);
    }
}

}  // namespace
