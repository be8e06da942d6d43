// The recovery commands as the front end calls them: the offered orphan and its JSON, the
// discard that deletes only recordings and only breadcrumbs of recordings that are not running,
// the release that lets go of breadcrumbs and keeps the file, the listing of finished files, and
// the notice taken once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/recorder.h"
#include "base/json/write.h"
#include "commands/recovery.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/macos/persisted_state.h"
#include "video/macos/recording_slot.h"

namespace {

namespace fs = std::filesystem;
using testing_media::TempDir;

// Points XDG_DATA_HOME at a fresh temporary root for each test, and the tests expect every command
// to use data() under it. Members are built in declaration order, so root_ exists before xdg_
// reads its path.
class RecoveryCommands : public ::testing::Test {
protected:
    fs::path data() const { return root_ / "com.tarnwick.mivor"; }
    fs::path recording(const std::string& name) const { return data() / "recordings" / name; }
    // Creates missing parent folders and writes size filler bytes. The default of 5000 is the
    // size_bytes the orphan JSON must report.
    fs::path file(const fs::path& path, size_t size = 5000) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    // Writes both breadcrumbs: the screen one names movie with start 17 and share id draft-7, and
    // the audio one names audio with start 18. A failed ASSERT here returns only from this helper,
    // not from the calling test.
    void breadcrumbs(const fs::path& movie, const fs::path& audio) const {
        ASSERT_TRUE(video::macos::write_recording_state(
            data(), {.backend = "screencapture", .path = movie.string(), .started_at_ms = 17, .with_audio = true,
                     .share_id = "draft-7"}));
        ASSERT_TRUE(audio_only::macos::persist_recovery_state(data(), audio.string(), 18));
    }
    bool screen_breadcrumb() const { return fs::exists(data() / "recording-state.json"); }
    bool audio_breadcrumb() const { return fs::exists(data() / "audio-recording-state.json"); }

    TempDir root_;
    testing_support::ScopedEnv xdg_{"XDG_DATA_HOME", root_.path().string()};
};

// With no breadcrumbs, the command succeeds with nothing. Once they name a movie on disk, the
// screen breadcrumb is offered with the file's real size, and its share id is sent as
// draft_share_id.
TEST_F(RecoveryCommands, TheOrphanIsAnsweredAsTheFrontEndReadsIt) {
    fs::create_directories(data());
    auto none = commands::get_recording_recovery();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());

    const auto movie = file(recording("mivor-17.mov"));
    breadcrumbs(movie, file(recording("mivor-audio-18.audio.m4a")));
    auto found = commands::get_recording_recovery();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(base::json::to_compact(video::to_json(**found)),
              "{\"path\":\"" + movie.string() +
                  "\",\"size_bytes\":5000,\"started_at_ms\":17,\"with_audio\":true,\"draft_share_id\":\"draft-7\"}");
}

// Every case writes fresh breadcrumbs, and every discard must succeed and remove both, whatever
// path it gets. Only a file that resolves inside the recordings folder is deleted. Paths climbing
// out through .., a sibling folder whose name begins with recordings, a link inside pointing out,
// a missing file and the empty path all delete nothing. A link outside pointing in loses its
// target but not itself.
TEST_F(RecoveryCommands, DiscardDeletesOnlyRecordingsAndBothBreadcrumbs) {
    const auto inside = file(recording("mivor-1.mov"));
    const auto chunk = file(recording("nested/mivor-1.chunk-0.m4a"));
    const auto outside = file(root_ / "keep.txt");
    const auto beside = file(data() / "recordings-other/mivor-1.mov");
    const auto linked = file(recording("mivor-2.mov"));
    fs::create_symlink(outside, recording("link-out.mov"));
    // A link outside the folder naming a recording: the recording goes, the link stays.
    fs::create_symlink(linked, root_ / "link-in.mov");
    struct Case {
        fs::path path;
        fs::path deleted;  // empty: nothing may go
    };
    const Case cases[] = {
        {inside, inside},
        {chunk, chunk},
        {outside, {}},
        {recording("../../keep.txt"), {}},
        {beside, {}},
        {recording("link-out.mov"), {}},
        {root_ / "link-in.mov", linked},
        {recording("never-there.mov"), {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        breadcrumbs(inside, chunk);
        ASSERT_TRUE(commands::discard_recording_file(c.path.string()));
        EXPECT_FALSE(screen_breadcrumb());
        EXPECT_FALSE(audio_breadcrumb());
        if (!c.deleted.empty()) {
            EXPECT_FALSE(fs::exists(c.deleted));
        }
    }
    // Checked after all the cases, since any one of them could have removed these.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(beside));
    EXPECT_TRUE(fs::is_symlink(recording("link-out.mov")));
    EXPECT_TRUE(fs::is_symlink(root_ / "link-in.mov"));
}

// An audio RECORDING holding a value stands for a running audio recording. Its breadcrumb survives
// the discard while the screen one goes, and the chunk file is still deleted.
TEST_F(RecoveryCommands, DiscardKeepsTheBreadcrumbOfARunningRecording) {
    const auto chunk = file(recording("mivor-1.chunk-0.m4a"));
    breadcrumbs(recording("mivor-1.mov"), recording("mivor-audio-2.mov"));
    audio_only::macos::RECORDING.lock()->emplace();
    ASSERT_TRUE(commands::discard_recording_file(chunk.string()));
    audio_only::macos::RECORDING.lock()->reset();
    EXPECT_FALSE(fs::exists(chunk));
    EXPECT_FALSE(screen_breadcrumb());
    EXPECT_TRUE(audio_breadcrumb());

    breadcrumbs(recording("mivor-1.mov"), recording("mivor-audio-2.mov"));
    // taken makes the thread hold the screen slot before the discard runs, and release is set only
    // after the discard returns, so a discard that waited for the slot would hang. The held slot
    // keeps the screen breadcrumb.
    std::promise<void> taken, release;
    std::thread starting([&] {  // a screen recording's start or stop holds its slot
        auto held = video::macos::RECORDING.lock();
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    ASSERT_TRUE(commands::discard_recording_file(chunk.string()));
    release.set_value();
    starting.join();
    EXPECT_TRUE(screen_breadcrumb());
    EXPECT_FALSE(audio_breadcrumb());
}

// Release removes only the breadcrumb naming the given file, also when the file is reached through
// a link, and it never deletes a file. An unnamed path and the empty path remove nothing. The last
// step shows a running audio recording keeps its breadcrumb even when named.
TEST_F(RecoveryCommands, ReleaseLetsGoOfTheBreadcrumbsNamingTheFileAndKeepsIt) {
    const auto movie = file(recording("mivor-1.recovered.mov"));
    const auto audio = file(recording("mivor-audio-2.audio.m4a"));
    fs::create_symlink(movie, root_ / "link.mov");
    struct Case {
        fs::path released;
        bool screen_kept, audio_kept;
    };
    const Case cases[] = {
        {movie, false, true},
        {audio, true, false},
        {root_ / "link.mov", false, true},  // the same file by another name
        {recording("mivor-9.mov"), true, true},
        {"", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.released);
        breadcrumbs(movie, audio);
        ASSERT_TRUE(commands::release_recording_file(c.released.string()));
        EXPECT_EQ(screen_breadcrumb(), c.screen_kept);
        EXPECT_EQ(audio_breadcrumb(), c.audio_kept);
        EXPECT_TRUE(fs::exists(movie) && fs::exists(audio));
    }
    // A running recording keeps its breadcrumb.
    breadcrumbs(movie, audio);
    audio_only::macos::RECORDING.lock()->emplace();
    ASSERT_TRUE(commands::release_recording_file(audio.string()));
    audio_only::macos::RECORDING.lock()->reset();
    EXPECT_TRUE(audio_breadcrumb());
}

// A missing recordings folder lists as empty, not as an error. Left out are files a breadcrumb
// names, names beginning with a dot, files in subfolders, a link to a listed movie, and the name
// that is not UTF-8. The vector comparison also pins the order of the three entries.
TEST_F(RecoveryCommands, TheListingHoldsTheFinishedFilesAndNothingABreadcrumbNames) {
    auto none = commands::list_recording_files();
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty()) << "no recordings folder yet";

    const auto running = file(recording("mivor-5.mov"));
    const auto offered = file(recording("mivor-audio-2.audio.m4a"));
    const auto note = file(recording("mivor-audio-1.audio.m4a"), 700);
    const auto movie = file(recording("mivor-3.mov"), 900);
    file(recording(".mivor-4.mov"));
    file(recording("nested/mivor-6.mov"));
    fs::create_symlink(movie, recording("mivor-7.mov"));
    // A name that is not UTF-8 and its U+FFFD look-alike: only the one a page can name is listed.
    file(recording("take-\xff.mov"), 300);
    const auto look_alike = file(recording("take-\xEF\xBF\xBD.mov"), 400);
    breadcrumbs(running, offered);

    auto listed = commands::list_recording_files();
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> seen;
    for (const auto& f : *listed) seen.push_back(base::json::to_compact(commands::to_json(f)));
    // Modification time in milliseconds since the epoch, after converting the file clock to the
    // system clock, as the listing is expected to report it.
    const auto ms = [](const fs::path& p) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch())
                                  .count());
    };
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"({"path":")" + movie.string() + R"(","size_bytes":900,"modified_ms":)" + ms(movie) + "}",
                        R"({"path":")" + note.string() + R"(","size_bytes":700,"modified_ms":)" + ms(note) + "}",
                        R"({"path":")" + look_alike.string() + R"(","size_bytes":400,"modified_ms":)" + ms(look_alike) +
                            "}",
                    }));
}

// The first read takes the notice, and the second succeeds with nothing.
TEST_F(RecoveryCommands, TheNoticeIsAnsweredOnce) {
    fs::create_directories(data());
    video::write_unrecoverable_notice(data(), "/m.mov", 5, "d");
    auto first = commands::get_unrecoverable_recording_notice();
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(base::json::to_compact(video::to_json(**first)),
              R"({"path":"/m.mov","started_at_ms":5,"draft_share_id":"d"})");
    auto second = commands::get_unrecoverable_recording_notice();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
}

// A regular file as XDG_DATA_HOME makes the data folder impossible to create, and all five
// commands must fail with that same text.
TEST_F(RecoveryCommands, AnUnusableDataDirectoryIsEveryCommandsError) {
    testing_media::TempDir temp;
    std::ofstream(temp / "file") << "x";
    testing_support::ScopedEnv blocked("XDG_DATA_HOME", (temp / "file").string());
    const std::string errors[] = {
        commands::get_recording_recovery().error(),
        commands::discard_recording_file("/x").error(),
        commands::release_recording_file("/x").error(),
        commands::list_recording_files().error(),
        commands::get_unrecoverable_recording_notice().error(),
    };
    for (const auto& error : errors) EXPECT_EQ(error, "create app_data_dir: Not a directory (os error 20)");
}

}  // namespace
