// Movies set aside in recordings/unrecoverable, the notice the front end takes once, and the
// start-up prune of stale audio-only files, with file ages set through utimensat.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/stale_artifacts.h"
#include "base/files.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "video/macos/unrecoverable_orphan.h"
#include "video/unrecoverable_notice.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_media::TempDir;
using testing_recorder::read_text;

// Retention ages below are whole multiples of this day.
constexpr auto kDay = std::chrono::hours(24);

// Creates any missing parent folders and writes `size` bytes of 'x'. It returns the path so a call
// can feed straight into age.
fs::path make_file(const fs::path& path, size_t size = 10) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
}

// Sets the entry's own modification time (a link's, not its target's) `age` into the past.
void age(const fs::path& path, std::chrono::seconds age) {
    // Only whole seconds are kept (the nanosecond fields are zero), far finer than the day-sized
    // retention limits the tests probe.
    const auto when = std::chrono::system_clock::now() - age;
    const auto since_epoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // Element 0 is the access time and element 1 the modification time; both get the same value. A
    // failed ASSERT here returns only from age, so the calling test records the failure and
    // carries on.
    const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Only direct entries are listed, by file name, in a set so comparisons ignore directory order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

TEST(UnrecoverableRecordings, SettingAsideMovesTheMovieReportsItAndLeavesANotice) {
    TempDir data;
    testing_recorder::BoundTelemetry telemetry;
    const auto folder = data / "recordings/unrecoverable";
    // What an earlier set-aside left: one movie past the retention, one within it, a folder
    // (never deleted) and an older copy of the movie about to be set aside.
    age(make_file(folder / "mivor-old.mov"), 15 * kDay);
    // Thirteen days must survive and fifteen must not, so the retention limit lies between them,
    // as the expected listing below shows.
    age(make_file(folder / "mivor-recent.mov"), 13 * kDay);
    fs::create_directory(folder / "sub");
    // The folder is aged well past retention to show the prune skips folders by kind, not by age.
    age(folder / "sub", 30 * kDay);
    // A one-byte file under the incoming movie's name; the 5000-byte size checked below proves it
    // was overwritten rather than kept.
    make_file(folder / "mivor-5.mov", 1);
    // A movie last written long ago is kept from its set-aside on, like the notice naming it.
    const auto movie = make_file(data / "recordings/mivor-5.mov", 5000);
    // Twenty days is beyond the fifteen that get the older movie pruned.
    age(movie, 20 * kDay);

    // The size and start time passed here reappear verbatim in the telemetry report and the
    // notice, and "draft-1" becomes the notice's draft id.
    ASSERT_TRUE(video::macos::preserve_unrecoverable_sck_orphan(data.path(), movie, 5000, 1700000000123, "draft-1"));

    EXPECT_FALSE(fs::exists(movie));
    // Only the fifteen-day movie is gone, which the report's pruned=1 counts.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"mivor-recent.mov", "sub", "mivor-5.mov"}));
    EXPECT_EQ(fs::file_size(folder / "mivor-5.mov"), 5000u) << "the older file of that name is replaced";
    const auto reports = telemetry.with_code("sck_orphan_unrecoverable");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, telemetry::Level::Warning);
    EXPECT_EQ(reports[0].message, "preserved unreadable capture-stream orphan (size_bytes=5000, pruned=1)");
    // The notice is compact JSON with keys in this order, and its path is the movie's new place in
    // the unrecoverable folder, not where it was found.
    EXPECT_EQ(read_text(data / "recording-unrecoverable.json"),
              "{\"path\":\"" + (folder / "mivor-5.mov").string() +
                  "\",\"started_at_ms\":1700000000123,\"draft_share_id\":\"draft-1\"}");
}

TEST(UnrecoverableRecordings, SettingAsideFailsWithoutTouchingTheNotice) {
    TempDir data;
    // A plain file at recordings makes creating recordings/unrecoverable fail, and the OS reason
    // is carried into the error.
    make_file(data / "recordings", 1);  // a file where the folder should be
    auto blocked = video::macos::preserve_unrecoverable_sck_orphan(data.path(), data / "m.mov", 5000, 1, std::nullopt);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "create unrecoverable recordings dir: Not a directory (os error 20)");

    TempDir other;
    // The movie path is inside recordings but the file was never created, so the move itself
    // fails.
    auto missing =
        video::macos::preserve_unrecoverable_sck_orphan(other.path(), other / "recordings/gone.mov", 5000, 1, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "preserve unrecoverable capture-stream orphan: No such file or directory (os error 2)");
    // An empty path has no filename and is rejected before any file is touched.
    auto nameless = video::macos::preserve_unrecoverable_sck_orphan(other.path(), "", 5000, 1, {});
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error(), "capture-stream orphan has no filename");
    // None of the three failures, nor the first, wrote a notice in either data folder.
    EXPECT_FALSE(fs::exists(data / "recording-unrecoverable.json"));
    EXPECT_FALSE(fs::exists(other / "recording-unrecoverable.json"));
}

// An `unrecoverable` that is a link to a folder of the user's is never followed: neither the
// movie is moved there nor are its old files pruned.
TEST(UnrecoverableRecordings, ALinkInPlaceOfTheFolderIsRefused) {
    TempDir data;
    TempDir user;
    testing_recorder::BoundTelemetry telemetry;
    // Five files thirty days old, well past retention, so any prune that followed the link would
    // delete them and change the count of five.
    for (int i = 0; i < 5; ++i) age(make_file(user / ("old-" + std::to_string(i) + ".txt")), 30 * kDay);
    fs::create_directories(data / "recordings");
    fs::create_symlink(user.path(), data / "recordings/unrecoverable");
    const auto movie = make_file(data / "recordings/mivor-5.mov", 5000);

    auto refused = video::macos::preserve_unrecoverable_sck_orphan(data.path(), movie, 5000, 1, std::nullopt);
    ASSERT_FALSE(refused);
    // Only the prefix is fixed; the OS text after it is not compared.
    EXPECT_TRUE(refused.error().starts_with("create unrecoverable recordings dir: ")) << refused.error();
    EXPECT_EQ(names_in(user.path()).size(), 5u);
    EXPECT_TRUE(fs::exists(movie));
    EXPECT_FALSE(fs::exists(data / "recording-unrecoverable.json"));

    // Nor can a movie outside the recordings folder be set aside.
    fs::remove(data / "recordings/unrecoverable");
    auto outside = video::macos::preserve_unrecoverable_sck_orphan(data.path(), user / "old-0.txt", 10, 1, {});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "preserve unrecoverable capture-stream orphan: the movie lies outside the recordings folder");
    EXPECT_EQ(names_in(user.path()).size(), 5u);
}

// Taking returns nullopt when there is no file, consumes the file when there is, and each write
// replaces the one before.
TEST(UnrecoverableRecordings, TheNoticeIsTakenOnceAndOnlyTheLatestSurvives) {
    TempDir data;
    const auto file = data / "recording-unrecoverable.json";
    EXPECT_EQ(video::take_unrecoverable_notice(data.path()), std::nullopt);

    // 2 to the 100th does not fit in 64 bits. The exact decimal expected below shows the start
    // time is carried as a 128-bit integer through both write and read.
    const base::json::u128 beyond_64_bits = base::json::u128(1) << 100;
    video::write_unrecoverable_notice(data.path(), "/first.mov", 1, "draft-1");
    video::write_unrecoverable_notice(data.path(), "/second.mov", beyond_64_bits, std::nullopt);
    EXPECT_EQ(read_text(file),
              "{\"path\":\"/second.mov\",\"started_at_ms\":1267650600228229401496703205376,\"draft_share_id\":null}");
    EXPECT_EQ(video::take_unrecoverable_notice(data.path()),
              (video::UnrecoverableRecordingNotice{"/second.mov", beyond_64_bits, std::nullopt}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(video::take_unrecoverable_notice(data.path()), std::nullopt);
}

TEST(UnrecoverableRecordings, ANoticeFileIsReadLeniently) {
    TempDir data;
    const auto file = data / "recording-unrecoverable.json";
    // A missing draft id gives nullopt, and key order and unknown keys are ignored. A missing or
    // negative started_at_ms, non-JSON text and empty text all give no notice.
    const std::vector<std::pair<std::string, std::optional<video::UnrecoverableRecordingNotice>>> cases = {
        {R"({"path":"/m.mov","started_at_ms":7})", video::UnrecoverableRecordingNotice{"/m.mov", 7, std::nullopt}},
        {R"({"extra":[1],"started_at_ms":7,"path":"/m.mov","draft_share_id":"d"})",
         video::UnrecoverableRecordingNotice{"/m.mov", 7, "d"}},
        {R"({"path":"/m.mov"})", std::nullopt},
        {R"({"path":"/m.mov","started_at_ms":-1})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Each case overwrites the file because the previous take removed it.
        std::ofstream(file) << text;
        EXPECT_EQ(video::take_unrecoverable_notice(data.path()), expected);
        EXPECT_FALSE(fs::exists(file)) << "taken, read or not";
    }
}

TEST(UnrecoverableRecordings, AFailedNoticeWriteIsReported) {
    TempDir data;
    testing_recorder::BoundTelemetry telemetry;
    // The target folder does not exist, so the write fails, and the test sees that failure only
    // through telemetry.
    video::write_unrecoverable_notice(data / "missing", "/m.mov", 1, std::nullopt);
    const auto reports = telemetry.with_code("unrecoverable_recording_notice_write_failed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, telemetry::Level::Error);
    EXPECT_TRUE(reports[0].message.starts_with("failed to persist unrecoverable-recording notice: "));
}

TEST(StaleAudioArtifacts, OnlyOldUnnamedAudioOnlyMoviesDirectlyInRecordingsGo) {
    TempDir data;
    const auto recordings = data / "recordings";
    struct Entry {
        const char* name;
        int days_old;
        bool deleted;
    };
    // Only the first entry meets every condition: eight days old, which is past a limit lying
    // between six and eight days; a lower-case .mov; directly in recordings; the audio name; and
    // not named by the breadcrumb. Each other entry misses exactly one of these.
    const Entry entries[] = {
        {"mivor-audio-1.mov", 8, true},
        {"mivor-audio-1.audio.m4a", 8, false},  // a finished voice note, the library's
        {"mivor-audio-2.mov", 6, false},
        {"mivor-audio-2.audio.m4a", 6, false},
        {"mivor-audio-3.MOV", 30, false},
        {"mivor-audio-3.wav", 30, false},
        {"mivor-4.mov", 30, false},
        {"sub/mivor-audio-5.mov", 30, false},
        {"mivor-audio-6.mov", 30, false},  // the breadcrumb names it
    };
    for (const auto& entry : entries) age(make_file(recordings / entry.name), entry.days_old * kDay);
    // The breadcrumb's path must match the file's full path for entry six to be protected.
    ASSERT_TRUE(audio_only::macos::persist_recovery_state(data.path(), (recordings / "mivor-audio-6.mov").string(), 1));
    // A folder with the name of an artifact is never deleted.
    fs::create_directory(recordings / "mivor-audio-7.mov");
    age(recordings / "mivor-audio-7.mov", 30 * kDay);

    // One: only the eight-day audio movie.
    EXPECT_EQ(audio_only::macos::prune_stale_artifacts(data.path()), 1u);
    for (const auto& entry : entries) EXPECT_EQ(fs::exists(recordings / entry.name), !entry.deleted) << entry.name;
    EXPECT_TRUE(fs::exists(recordings / "mivor-audio-7.mov"));

    // A breadcrumb that cannot be parsed protects nothing and stays.
    std::ofstream(data / "audio-recording-state.json") << "{\"path\":1}";
    // With path a number the breadcrumb fails to parse, so entry six, thirty days old, is the one
    // deletion this time.
    EXPECT_EQ(audio_only::macos::prune_stale_artifacts(data.path()), 1u);
    EXPECT_FALSE(fs::exists(recordings / "mivor-audio-6.mov"));
    EXPECT_TRUE(fs::exists(data / "audio-recording-state.json"));
}

TEST(StaleAudioArtifacts, NoRecordingsFolderPrunesNothing) {
    TempDir data;
    // A missing recordings folder is not an error: the count is simply zero.
    EXPECT_EQ(audio_only::macos::prune_stale_artifacts(data.path()), 0u);
}

}  // namespace
