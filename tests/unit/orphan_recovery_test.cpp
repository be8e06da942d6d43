// What a recovery scan leaves behind for each kind of orphan: the answer, the files, the
// breadcrumbs, the notice and the reports, on real movies made by ffmpeg.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "base/json/write.h"
#include "base/process.h"
#include "recovery/recover.h"
#include "support/media_files.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "video/macos/environment.h"
#include "video/macos/persisted_state.h"
#include "video/macos/recording_slot.h"
#include "video/segment_macos/readable_duration.h"
#include "video/unrecoverable_notice.h"

namespace {

namespace fs = std::filesystem;
using testing_media::TempDir;
using video::macos::PersistedState;

// Movies the cases copy from, made once.
struct Media {
    fs::path fragmented;   // video and two audio tracks in fragments, as the live writer leaves them
    fs::path live_mkv;     // video and audio in a container that states no duration: unreadable, copyable
    fs::path audio_movie;  // one audio track, readable
    // Holds one audio track in the same live matroska form as live_mkv. It plays the
    // unreadable-but-copyable role for audio-only breadcrumbs.
    fs::path audio_live_mkv;
};

// Writes the four movies at the paths it is given, which is why the Media is const. Every source
// lasts 3 seconds, so the cases below expect 3.0 playable seconds.
void make_media(const Media& media) {
    // Each input makes a 3 s clip: a 320x240 test picture at 30 frames a second, and tones of 440
    // and 660 Hz.
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3"};
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=f=440:d=3"};
    const std::vector<std::string> tone2 = {"-f", "lavfi", "-i", "sine=f=660:d=3"};
    // Output options for a live matroska file, placed before the output path so that ffmpeg
    // applies them to it.
    const std::vector<std::string> live = {"-f", "matroska", "-live", "1"};
    // Joins the groups in the order given: inputs first, then the output options, then the output
    // path last, as ffmpeg reads them.
    auto make = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> args;
        for (auto& part : parts) args.insert(args.end(), part.begin(), part.end());
        auto made = testing_media::ffmpeg_make(args);
        // A failed ASSERT returns only from this lambda. The next movie is still attempted, and
        // the suite continues with the failure recorded.
        ASSERT_TRUE(made) << made.error();
    };
    // The three maps keep the picture and both tones, so the fragmented movie has one video track
    // and two audio tracks.
    make({picture, tone, tone2,
          {"-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-c:a", "aac", "-movflags",
           "frag_keyframe+empty_moov", media.fragmented.string()}});
    make({picture, tone, {"-c:v", "libx264", "-c:a", "aac"}, live, {media.live_mkv.string()}});
    make({tone, {"-c:a", "aac", media.audio_movie.string()}});
    make({tone, {"-c:a", "aac"}, live, {media.audio_live_mkv.string()}});
}

// One data directory with its recordings, breadcrumbs and reports.
class DataDir {
public:
    // Recordings must exist before any case runs, because files() walks it with
    // recursive_directory_iterator, which throws on a missing directory.
    DataDir() { fs::create_directories(recordings()); }

    const fs::path& path() const { return dir_.path(); }
    fs::path recordings() const { return dir_ / "recordings"; }
    fs::path movie(const std::string& name) const { return recordings() / name; }

    // copy_file with default options fails if the name already exists, so each name can be copied
    // in only once per DataDir.
    fs::path copy_in(const fs::path& source, const std::string& name) const {
        fs::copy_file(source, movie(name));
        return movie(name);
    }
    // Writes size bytes of 'x', which no reader can parse. The cases use sizes of 4095, 4096 and
    // 5000 to probe the minimum-size rule.
    fs::path bytes_in(const std::string& name, size_t size) const {
        std::ofstream(movie(name), std::ios::binary) << std::string(size, 'x');
        return movie(name);
    }
    // A null backend leaves the breadcrumb's backend empty. with_audio is always true and share_id
    // is always "draft-7", which the main test checks on every screen answer and notice.
    void screen_breadcrumb(const fs::path& movie, const char* backend,
                           std::optional<uint32_t> pid = std::nullopt) const {
        const PersistedState state{.backend = backend ? std::optional<std::string>(backend) : std::nullopt,
                                   .path = movie.string(),
                                   .pid = pid,
                                   .started_at_ms = kScreenStart,
                                   .with_audio = true,
                                   .share_id = "draft-7"};
        // ASSERT here returns only from this method, so the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(video::macos::write_recording_state(path(), state));
    }
    void audio_breadcrumb(const fs::path& movie) const {
        // The audio breadcrumb records only a path and a start time. No share id is stored, so
        // audio answers are expected to have none.
        ASSERT_TRUE(audio_only::macos::persist_recovery_state(path(), movie.string(), kAudioStart));
    }
    std::optional<std::string> screen_breadcrumb_path() const {
        // Reads through the same reader the scan uses. It gives nullopt both when the file is
        // missing and when it cannot be decoded.
        auto state = video::macos::read_recording_state(path());
        return state ? std::optional(state->path) : std::nullopt;
    }
    std::optional<std::string> audio_breadcrumb_path() const {
        auto bytes = base::read_file(audio_only::macos::audio_state_path(path()));
        if (!bytes) return std::nullopt;
        auto state = audio_only::macos::decode_persisted_audio_state(*bytes);
        return state ? std::optional(state->path) : std::nullopt;
    }
    // The files under recordings, by path relative to it.
    std::set<std::string> files() const {
        std::set<std::string> out;
        // Only regular files are counted, not directories. So a set-aside movie shows up as
        // "unrecoverable/mivor-1.mov", not as an "unrecoverable" entry.
        for (auto& entry : fs::recursive_directory_iterator(recordings()))
            if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), recordings()).string());
        return out;
    }
    std::vector<std::string> reported_codes() const {
        std::vector<std::string> out;
        // The codes are kept in the order they were reported, so the cases can require a sequence
        // such as remux_failed followed by unrecoverable.
        for (auto& m : telemetry_.client().messages()) out.push_back(m.code_or_category);
        return out;
    }
    const testing_recorder::BoundTelemetry& telemetry() const { return telemetry_; }

    // The two start times differ, so a test can tell which breadcrumb an answer or notice took its
    // start time from.
    static constexpr uint64_t kScreenStart = 1700000000123;
    static constexpr uint64_t kAudioStart = 1700000000456;

private:
    TempDir dir_;
    testing_recorder::BoundTelemetry telemetry_;
};

class OrphanRecovery : public ::testing::Test {
protected:
    // The media is made once for the whole suite and shared by every test. The statics are raw
    // pointers, created here and freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        shared_ = new TempDir;
        // The paths are given in the order of Media's fields: fragmented, live_mkv, audio_movie,
        // audio_live_mkv.
        media_ = new Media{*shared_ / "fragmented.mov", *shared_ / "live.mkv", *shared_ / "audio.mov",
                           *shared_ / "audio-live.mkv"};
        make_media(*media_);
    }
    static void TearDownTestSuite() {
        delete media_;
        // Deleting shared_ ends the TempDir under which all the media paths were made.
        delete shared_;
    }
    static const Media& media() { return *media_; }

private:
    static TempDir* shared_;
    static Media* media_;
};

TempDir* OrphanRecovery::shared_ = nullptr;
Media* OrphanRecovery::media_ = nullptr;

// One kind of orphan and what the scan must leave behind.
struct Case {
    const char* name;
    // Fills a fresh DataDir before the scan. The first case's setup does nothing at all.
    std::function<void(const DataDir&)> setup;
    std::optional<std::string> answer;  // file name under recordings; none: null
    // Paths are relative to recordings, in the form files() returns. An empty set means recordings
    // must end up empty.
    std::set<std::string> files_after;
    std::optional<std::string> screen_breadcrumb_after;  // the file it names
    std::optional<std::string> audio_breadcrumb_after;
    // The exact telemetry codes, in order. An empty vector means nothing may be reported.
    std::vector<std::string> reports;
    std::optional<std::string> notice;  // the file it names
    double playable_seconds = 0;        // the answer's length, when it is real media
};

TEST_F(OrphanRecovery, EachKindOfOrphanLeavesWhatItShould) {
    // The stream back-end: its orphans are normalised, remuxed or set aside under unrecoverable/.
    const char* kSck = "screencapturekit";
    // The recorder tool back-end: its movies are only kept or dropped by size. A 4096-byte movie
    // is answered as is, while a 4095-byte one is removed.
    const char* kTool = "screencapture";
    // Each entry lists, in order: name, setup, answer, files after, screen breadcrumb after, audio
    // breadcrumb after, reports, notice, and playable seconds.
    std::vector<Case> cases = {
        {"no breadcrumb", [](auto&) {}, std::nullopt, {}, std::nullopt, std::nullopt, {}, std::nullopt},
        {"corrupt screen breadcrumb",
         [](auto& t) {
             // Writes a JSON document cut off after its first key. The case expects the breadcrumb
             // to be dropped without any report, and the 5000-byte movie to be left untouched.
             std::ofstream(t.path() / "recording-state.json") << "{\"path\":";
             t.bytes_in("mivor-1.mov", 5000);
         },
         std::nullopt, {"mivor-1.mov"}, std::nullopt, std::nullopt, {}, std::nullopt},
        {"screen breadcrumb naming a missing movie",
         [&](auto& t) { t.screen_breadcrumb(t.movie("mivor-1.mov"), kSck); },
         std::nullopt, {}, std::nullopt, std::nullopt, {}, std::nullopt},
        {"recorder tool movie of exactly the minimum size",
         [&](auto& t) { t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 4096), kTool); },
         "mivor-1.mov", {"mivor-1.mov"}, "mivor-1.mov", std::nullopt, {}, std::nullopt},
        {"recorder tool movie one byte short",
         [&](auto& t) { t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 4095), kTool); },
         std::nullopt, {}, std::nullopt, std::nullopt, {}, std::nullopt},
        {"breadcrumb without a back-end is the recorder tool's",
         [&](auto& t) { t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 4096), nullptr); },
         "mivor-1.mov", {"mivor-1.mov"}, "mivor-1.mov", std::nullopt, {}, std::nullopt},
        {"readable fragmented stream movie",
         [&](auto& t) { t.screen_breadcrumb(t.copy_in(media().fragmented, "mivor-1.mov"), kSck); },
         "mivor-1.recovered.mov", {"mivor-1.recovered.mov"}, "mivor-1.recovered.mov", std::nullopt,
         {"sck_orphan_recovered"}, std::nullopt, 3.0},
        {"stream movie normalised by an earlier scan",
         [&](auto& t) { t.screen_breadcrumb(t.copy_in(media().fragmented, "mivor-1.recovered.mov"), kSck); },
         "mivor-1.recovered.mov", {"mivor-1.recovered.mov"}, "mivor-1.recovered.mov", std::nullopt, {},
         std::nullopt, 3.0},
        {"unreadable stream movie that a copy repairs",
         [&](auto& t) { t.screen_breadcrumb(t.copy_in(media().live_mkv, "mivor-1.mov"), kSck); },
         "mivor-1.recovered.mov", {"mivor-1.recovered.mov"}, std::nullopt, std::nullopt, {"sck_orphan_remuxed"},
         std::nullopt, 3.0},
        {"garbage stream movie",
         [&](auto& t) { t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 5000), kSck); },
         std::nullopt, {"unrecoverable/mivor-1.mov"}, std::nullopt, std::nullopt,
         {"sck_orphan_remux_failed", "sck_orphan_unrecoverable"}, "unrecoverable/mivor-1.mov"},
        {"tiny stream movie",
         [&](auto& t) { t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 4095), kSck); },
         std::nullopt, {"unrecoverable/mivor-1.mov"}, std::nullopt, std::nullopt, {"sck_orphan_unrecoverable"},
         "unrecoverable/mivor-1.mov"},
        {"audio-only movie",
         [&](auto& t) { t.audio_breadcrumb(t.copy_in(media().audio_movie, "mivor-audio-1.mov")); },
         "mivor-audio-1.audio.m4a", {"mivor-audio-1.audio.m4a"}, std::nullopt, "mivor-audio-1.audio.m4a", {},
         std::nullopt, 3.0},
        {"audio-only movie that only a copy can read",
         [&](auto& t) { t.audio_breadcrumb(t.copy_in(media().audio_live_mkv, "mivor-audio-1.mov")); },
         "mivor-audio-1.recovered.audio.m4a", {"mivor-audio-1.recovered.audio.m4a"}, std::nullopt,
         "mivor-audio-1.recovered.audio.m4a", {}, std::nullopt, 3.0},
        {"audio-only audio already extracted",
         [&](auto& t) { t.audio_breadcrumb(t.bytes_in("mivor-audio-1.audio.m4a", 5000)); },
         "mivor-audio-1.audio.m4a", {"mivor-audio-1.audio.m4a"}, std::nullopt, "mivor-audio-1.audio.m4a", {},
         std::nullopt},
        {"audio-only garbage",
         [&](auto& t) { t.audio_breadcrumb(t.bytes_in("mivor-audio-1.mov", 5000)); },
         std::nullopt, {"mivor-audio-1.mov"}, std::nullopt, std::nullopt, {"macos_audio_recover_media_failed"},
         "mivor-audio-1.mov"},
        {"audio-only below the minimum size",
         [&](auto& t) { t.audio_breadcrumb(t.bytes_in("mivor-audio-1.mov", 4095)); },
         std::nullopt, {}, std::nullopt, std::nullopt, {}, std::nullopt},
        {"corrupt audio-only breadcrumb",
         [](auto& t) { std::ofstream(t.path() / "audio-recording-state.json") << "[1]"; },
         std::nullopt, {}, std::nullopt, std::nullopt, {"macos_audio_recover_state_parse"}, std::nullopt},
        {"both breadcrumbs: the screen recording only",
         [&](auto& t) {
             // With both breadcrumbs present, the screen movie is the answer. The audio breadcrumb
             // and its file are left for a later scan.
             t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 5000), kTool);
             t.audio_breadcrumb(t.bytes_in("mivor-audio-1.audio.m4a", 5000));
         },
         "mivor-1.mov", {"mivor-1.mov", "mivor-audio-1.audio.m4a"}, "mivor-1.mov", "mivor-audio-1.audio.m4a", {},
         std::nullopt},
    };
    // Each case gets a fresh DataDir, so files, breadcrumbs and reports never carry over from one
    // case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataDir t;
        c.setup(t);
        auto answer = recovery::recover_from_dir(t.path());
        // The outer result fails only on a scan error. Every case here expects success, with or
        // without an answer inside.
        ASSERT_TRUE(answer) << answer.error();
        if (c.answer) {
            ASSERT_TRUE(answer->has_value());
            const auto& info = **answer;
            EXPECT_EQ(info.path, t.movie(*c.answer).string());
            // size_bytes must equal the file's size on disk, which matters for answers that the
            // scan wrote itself.
            EXPECT_EQ(info.size_bytes, fs::file_size(info.path));
            // All answers expect with_audio, including audio-only ones, whose breadcrumb carries
            // no such flag.
            EXPECT_TRUE(info.with_audio);
            // The name's prefix picks the source. For example, "mivor-audio-1.audio.m4a" must
            // carry kAudioStart and no share id.
            const bool audio_only = c.answer->starts_with("mivor-audio-");
            EXPECT_EQ(info.started_at_ms, audio_only ? DataDir::kAudioStart : DataDir::kScreenStart);
            EXPECT_EQ(info.draft_share_id, audio_only ? std::nullopt : std::optional<std::string>("draft-7"));
            // Cases built from 'x' bytes leave playable_seconds at 0, because there is no media to
            // measure.
            if (c.playable_seconds > 0) {
                auto seconds = video::segment_macos::readable_duration_seconds(info.path);
                ASSERT_TRUE(seconds.has_value());
                // The 0.2 s margin lets a 3.0 s source pass even when it is measured as 3.1 s.
                EXPECT_NEAR(*seconds, c.playable_seconds, 0.2);
            }
        } else {
            // The message is only built when the expectation fails, which happens exactly when an
            // answer exists. So dereferencing the answer there is safe.
            EXPECT_FALSE(answer->has_value()) << (*answer)->path;
        }
        EXPECT_EQ(t.files(), c.files_after);
        // Turns a name relative to recordings into the full path string that breadcrumbs and
        // notices store.
        auto named = [&](const std::optional<std::string>& name) {
            return name ? std::optional(t.movie(*name).string()) : std::nullopt;
        };
        EXPECT_EQ(t.screen_breadcrumb_path(), named(c.screen_breadcrumb_after));
        // Checking the file's existence as well as its content catches a breadcrumb that stays on
        // disk but no longer decodes.
        EXPECT_EQ(fs::exists(t.path() / "recording-state.json"), c.screen_breadcrumb_after.has_value());
        EXPECT_EQ(t.audio_breadcrumb_path(), named(c.audio_breadcrumb_after));
        EXPECT_EQ(fs::exists(t.path() / "audio-recording-state.json"), c.audio_breadcrumb_after.has_value());
        EXPECT_EQ(t.reported_codes(), c.reports);
        auto notice = video::take_unrecoverable_notice(t.path());
        EXPECT_EQ(notice ? std::optional(notice->path) : std::nullopt, named(c.notice));
        if (notice) {
            // Screen notices name the moved file under unrecoverable/. The audio notice names the
            // garbage movie left in place, "mivor-audio-1.mov".
            const bool screen = c.notice->starts_with("unrecoverable/");
            EXPECT_EQ(notice->started_at_ms, screen ? DataDir::kScreenStart : DataDir::kAudioStart);
            EXPECT_EQ(notice->draft_share_id, screen ? std::optional<std::string>("draft-7") : std::nullopt);
        }
    }
}

// Breadcrumbs are files anyone can write: one naming a file outside the recordings folder (or
// a link inside it that leads outside) must not get that file deleted, moved or remuxed.
TEST_F(OrphanRecovery, OnlyFilesOfTheRecordingsFolderAreRecovered) {
    struct Outside {
        const char* name;
        fs::path source;  // empty: garbage bytes
        size_t size;      // of the garbage
        const char* backend;  // null: an audio-only breadcrumb
        // When true, the breadcrumb names a link inside recordings that points at the outside
        // file, rather than the outside file itself.
        bool through_link;
    };
    // Each description says what the scan would do to the file if it lay inside recordings.
    const Outside cases[] = {
        {"small recorder tool movie", {}, 100, "screencapture", false},
        {"garbage stream movie (would be set aside)", {}, 5000, "screencapturekit", false},
        {"readable stream movie (would be normalised)", media().fragmented, 0, "screencapturekit", false},
        {"unreadable stream movie (would be remuxed)", media().live_mkv, 0, "screencapturekit", false},
        {"audio-only movie (would be extracted)", media().audio_movie, 0, nullptr, false},
        {"small audio-only movie", {}, 100, nullptr, false},
        {"stream movie through a link in recordings", {}, 5000, "screencapturekit", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataDir t;
        // A directory apart from the DataDir, so the named file lies outside its recordings
        // folder.
        TempDir elsewhere;
        const auto file = elsewhere / "mivor-1.mov";
        if (c.source.empty()) {
            std::ofstream(file, std::ios::binary) << std::string(c.size, 'x');
        } else {
            fs::copy_file(c.source, file);
        }
        const auto size = fs::file_size(file);
        fs::path named = file;
        if (c.through_link) {
            named = t.movie("mivor-1.mov");
            // The link is created at recordings/mivor-1.mov and points at the outside file.
            fs::create_symlink(file, named);
        }
        if (c.backend) {
            t.screen_breadcrumb(named, c.backend);
        } else {
            t.audio_breadcrumb(named);
        }
        auto answer = recovery::recover_from_dir(t.path());
        ASSERT_TRUE(answer) << answer.error();
        // An outside file is never offered, whatever its kind or size.
        EXPECT_FALSE(answer->has_value());
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), size);
        // A count of exactly one means no recovered copy, audio file or set-aside folder was
        // created next to the file.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1)
            << "nothing is written beside it";
        if (c.through_link) {
            EXPECT_TRUE(fs::is_symlink(named)) << "the link is left as it is";
        } else {
            // With no link, recordings must end up with no files at all.
            EXPECT_EQ(t.files(), std::set<std::string>{});
        }
        // In every case, both breadcrumbs must be removed.
        EXPECT_FALSE(fs::exists(t.path() / "recording-state.json"));
        EXPECT_FALSE(fs::exists(t.path() / "audio-recording-state.json"));
        EXPECT_EQ(video::take_unrecoverable_notice(t.path()), std::nullopt);
    }
}

TEST_F(OrphanRecovery, KeptBreadcrumbsAnswerTheSameFileAgainWithoutRedoingTheWork) {
    DataDir t;
    t.screen_breadcrumb(t.copy_in(media().fragmented, "mivor-1.mov"), "screencapturekit");
    auto first = recovery::recover_from_dir(t.path());
    ASSERT_TRUE(first && first->has_value());
    // The time is taken after the first scan wrote the recovered movie. An unchanged time after
    // the second scan shows no rewrite happened.
    const auto written = fs::last_write_time((*first)->path);
    auto second = recovery::recover_from_dir(t.path());
    ASSERT_TRUE(second && second->has_value());
    // The whole answer must be equal: path, size, start time and share id.
    EXPECT_EQ(**second, **first);
    EXPECT_EQ(fs::last_write_time((*second)->path), written);
    const auto reports = t.telemetry().with_code("sck_orphan_recovered");
    // Two scans produce only one report, so a kept breadcrumb that already names the recovered
    // file reports nothing.
    ASSERT_EQ(reports.size(), 1u);
    const auto& report = reports[0];
    EXPECT_EQ(report.level, telemetry::Level::Info);
    // The duration text is fixed at 3.1s, so the fragmented source's measured length is part of
    // this check.
    EXPECT_EQ(report.message, "recovered a fragmented capture-stream orphan (3.1s, size_bytes=" +
                                  std::to_string((*first)->size_bytes) + ")");

    // An audio-only orphan is extracted once; afterwards its breadcrumb names the audio.
    DataDir a;
    // The first scan extracts the audio, and the second scan answers that same extracted file.
    a.audio_breadcrumb(a.copy_in(media().audio_movie, "mivor-audio-1.mov"));
    auto extracted = recovery::recover_from_dir(a.path());
    ASSERT_TRUE(extracted && extracted->has_value());
    auto again = recovery::recover_from_dir(a.path());
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ(**again, **extracted);

    // A copy repaired from an unreadable movie drops the breadcrumb: it is offered once.
    DataDir r;
    // Unlike a normalised movie, a remuxed copy is answered once and its breadcrumb is removed, as
    // the "copy repairs" case also expects.
    r.screen_breadcrumb(r.copy_in(media().live_mkv, "mivor-1.mov"), "screencapturekit");
    auto repaired = recovery::recover_from_dir(r.path());
    ASSERT_TRUE(repaired && repaired->has_value());
    ASSERT_EQ(r.telemetry().with_code("sck_orphan_remuxed").size(), 1u);
    EXPECT_EQ(r.telemetry().with_code("sck_orphan_remuxed")[0].message,
              "recovered capture-stream orphan (size_bytes=" + std::to_string((*repaired)->size_bytes) + ")");
    auto after = recovery::recover_from_dir(r.path());
    ASSERT_TRUE(after);
    // The second scan finds no breadcrumb, so there is no answer, though the repaired copy stays
    // in recordings.
    EXPECT_FALSE(after->has_value());
}

TEST_F(OrphanRecovery, AReadableMovieThatCannotBeNormalisedIsOfferedAsItIs) {
    DataDir t;
    // No video track: the remux into one audio track refuses it.
    const auto movie = t.copy_in(media().audio_movie, "mivor-1.mov");
    // An audio-only movie under a stream breadcrumb is readable but has no video track.
    t.screen_breadcrumb(movie, "screencapturekit");
    auto answer = recovery::recover_from_dir(t.path());
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ((*answer)->path, movie.string());
    // The original stays, no recovered copy is left beside it, and the breadcrumb still names it.
    EXPECT_EQ(t.files(), std::set<std::string>{"mivor-1.mov"});
    EXPECT_EQ(t.screen_breadcrumb_path(), movie.string());
    const auto reports = t.telemetry().with_code("sck_orphan_normalize_failed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message,
              "could not normalize a readable capture-stream orphan: recording has no readable video track");
}

// Sleeps 10 ms a probe and counts them.
class ProbeSleeper final : public base::Sleeper {
public:
    // Ignores the requested duration. At 10 ms a call, a full 300-probe wait takes about 3 s
    // instead of the longer real wait.
    void sleep(std::chrono::nanoseconds) override {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Atomic, so the test thread can read and reset the count between blocks.
    std::atomic<int> calls = 0;
};

// A process of ours that somebody else reaps, like a recorder tool whose program died.
struct Orphaned {
    // Spawned by the test. Only the reaper thread waits on it.
    base::Child child;
    std::thread reaper;
    std::atomic<bool> exited = false;
    int status = 0;
    explicit Orphaned(base::Child c) : child(std::move(c)) {
        // The reaper captures this, so an Orphaned must not move. That is why start returns it
        // through a unique_ptr.
        reaper = std::thread([this] {
            auto done = child.wait();
            // A failed wait is stored as status -1. status is written before exited is set, so it
            // is safe to read once exited is true.
            status = done ? *done : -1;
            exited = true;
        });
    }
    ~Orphaned() {
        // A process that is still running is killed first, so that join does not block on a wait
        // that never ends.
        if (!exited) ::kill(child.pid(), SIGKILL);
        reaper.join();
    }
};

std::unique_ptr<Orphaned> start(const fs::path& program, std::vector<std::string> args) {
    auto child = base::Child::spawn({.program = program.string(), .args = std::move(args)}, {});
    // Gives nullptr when spawning fails, which the tests check with ASSERT_TRUE.
    if (!child) return nullptr;
    return std::make_unique<Orphaned>(std::move(*child));
}

TEST_F(OrphanRecovery, AStaleRecorderToolIsToldToFinishAndWaitedFor) {
    TempDir tools;
    // The recorder half of the tool is what a recording's process runs.
    fs::copy_file("/bin/sleep", tools / "screencapture-recorder");
    // The tool itself is a copy of sh, which the third block uses to run a script that ignores
    // SIGINT.
    fs::copy_file("/bin/sh", tools / "screencapture");
    ProbeSleeper sleeper;
    auto env = video::macos::environment();
    env.screencapture_tool = tools / "screencapture";
    env.sleeper = &sleeper;
    // The environment with the fake tool path and the probe-counting sleeper applies for the rest
    // of this test.
    video::macos::ScopedEnvironment scoped(env);

    {  // It finishes on SIGINT; the scan waits for that, then measures the movie.
        DataDir t;
        auto tool = start(tools / "screencapture-recorder", {"30"});
        ASSERT_TRUE(tool);
        // The breadcrumb carries the pid of a real process running the recorder program under the
        // tool back-end.
        t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 5000), "screencapture", uint32_t(tool->child.pid()));
        auto answer = recovery::recover_from_dir(t.path());
        ASSERT_TRUE(answer && answer->has_value());
        // The tool has ended; the thread that reaps it notes that once it runs, which a busy
        // machine may delay past the scan's answer.
        for (int i = 0; i < 500 && !tool->exited; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(tool->exited);
        // sleep has no SIGINT handler, so a status showing death by SIGINT proves the scan sent
        // that signal.
        EXPECT_TRUE(WIFSIGNALED(tool->status) && WTERMSIG(tool->status) == SIGINT);
        // Fewer than 300 probes shows the scan stopped waiting once the tool ended, rather than
        // using up the full wait.
        EXPECT_LT(sleeper.calls, 300);
    }
    {  // Ended but not reaped by anyone yet counts as ended; and a tool whose program file an
       // update replaced since is still ours.
        sleeper.calls = 0;
        DataDir t;
        auto tool = base::Child::spawn({.program = (tools / "screencapture-recorder").string(), .args = {"30"}}, {});
        ASSERT_TRUE(tool);
        fs::remove(tools / "screencapture-recorder");
        // The program file is replaced after the spawn, yet the case still expects the process to
        // be signalled as ours.
        fs::copy_file("/bin/sleep", tools / "screencapture-recorder");
        t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 5000), "screencapture", uint32_t(tool->pid()));
        ASSERT_TRUE(recovery::recover_from_dir(t.path()));
        EXPECT_LT(sleeper.calls, 300);
        // The outer result reports whether waiting worked, and the inner value is the exit status
        // if the child ended within 5 s.
        auto status = tool->wait_for(std::chrono::seconds(5));
        ASSERT_TRUE(status && status->has_value());
        EXPECT_TRUE(WIFSIGNALED(**status) && WTERMSIG(**status) == SIGINT);
    }
    {  // One that does not finish is waited for 300 probes of 100 ms and left running.
        sleeper.calls = 0;
        DataDir t;
        const fs::path trapped = tools / "trapped";
        // sh -c takes the path after the script as $0. The script ignores INT, creates that file,
        // then loops forever.
        auto tool = start(tools / "screencapture",
                          {"-c", "trap '' INT; : > \"$0\"; while :; do sleep 1; done", trapped.string()});
        ASSERT_TRUE(tool);
        // The shell marks the moment its trap is set; a busy machine may take a while to get there.
        for (int i = 0; i < 1000 && !fs::exists(trapped); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(trapped));
        // A null backend counts as the recorder tool, as in the main test's table, so this process
        // is still eligible for the signal.
        t.screen_breadcrumb(t.bytes_in("mivor-1.mov", 5000), nullptr, uint32_t(tool->child.pid()));
        auto answer = recovery::recover_from_dir(t.path());
        ASSERT_TRUE(answer && answer->has_value());
        // Exactly 300 probes: the scan uses the whole wait, gives up, and still returns an answer.
        EXPECT_EQ(sleeper.calls, 300);
        // The process is left running. The Orphaned destructor later kills it with SIGKILL.
        EXPECT_FALSE(tool->exited);
    }
    {  // Anything else is never signalled: a foreign process, or any pid of a stream recording.
        sleeper.calls = 0;
        // This process runs /bin/sleep itself, not the tool's recorder program.
        auto foreign = start("/bin/sleep", {"30"});
        // This one runs the recorder program, but its breadcrumb names the stream back-end.
        auto ours = start(tools / "screencapture-recorder", {"30"});
        ASSERT_TRUE(foreign && ours);
        for (auto [pid, backend] : {std::pair{foreign->child.pid(), "screencapture"},
                                    std::pair{ours->child.pid(), "screencapturekit"}}) {
            DataDir t;
            t.screen_breadcrumb(t.copy_in(media().fragmented, "mivor-1.mov"), backend, uint32_t(pid));
            ASSERT_TRUE(recovery::recover_from_dir(t.path()));
        }
        // Gives any signal the scan might have sent time to take effect before the processes are
        // checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(foreign->exited);
        EXPECT_FALSE(ours->exited);
        // Zero probes means the scan never started a wait for either process.
        EXPECT_EQ(sleeper.calls, 0);
    }
}

// Holds a recorder's lock from another thread for its life, as a start or a stop does.
template <class Slot>
class HeldLock {
public:
    // Returns only once the other thread holds the lock, so the scan that follows is sure to find
    // it taken.
    explicit HeldLock(Slot& slot) {
        std::promise<void> taken;
        // Capturing taken by reference is valid because this constructor waits until set_value has
        // run.
        holder_ = std::thread([&slot, &taken, this] {
            auto held = slot.lock();
            taken.set_value();
            // The lock stays held until the destructor fulfils release_.
            release_.get_future().wait();
        });
        taken.get_future().wait();
    }
    ~HeldLock() {
        // Release comes before join. In the other order the holder would never wake and join would
        // block forever.
        release_.set_value();
        holder_.join();
    }

private:
    std::promise<void> release_;
    std::thread holder_;
};

TEST_F(OrphanRecovery, NothingIsTouchedWhileARecordingRuns) {
    DataDir t;
    const auto live = t.copy_in(media().fragmented, "mivor-1.mov");
    t.screen_breadcrumb(live, "screencapturekit");
    t.audio_breadcrumb(t.copy_in(media().audio_movie, "mivor-audio-1.mov"));
    const auto before = t.files();
    {
        // The screen lock is held from another thread for the whole scan in this block.
        HeldLock busy(video::macos::RECORDING);  // a screen recording starting or stopping
        auto answer = recovery::recover_from_dir(t.path());
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_value());
    }
    {
        // The temporary guard is released at the end of the statement, so the scan finds the slot
        // filled rather than the lock held.
        audio_only::macos::RECORDING.lock()->emplace();  // an audio-only recording running
        auto answer = recovery::recover_from_dir(t.path());
        // The slot is reset before the assertions, so a failed ASSERT cannot leave it filled for
        // later tests.
        audio_only::macos::RECORDING.lock()->reset();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_value());
    }
    // Neither blocked scan changed any file or breadcrumb.
    EXPECT_EQ(t.files(), before);
    EXPECT_EQ(t.screen_breadcrumb_path(), live.string());
    EXPECT_TRUE(t.audio_breadcrumb_path().has_value());
    // Once nothing runs, the same files are recovered.
    auto answer = recovery::recover_from_dir(t.path());
    ASSERT_TRUE(answer && answer->has_value());
    // With both breadcrumbs present, the screen recording is answered, as in the both-breadcrumbs
    // case.
    EXPECT_EQ((*answer)->path, t.movie("mivor-1.recovered.mov").string());
}

}  // namespace
