// Files the program writes are made new in a folder it holds open: nothing planted at a name (a
// link above all) is followed or truncated, and a folder swapped for a link while a recording's
// derived files are made leads none of them outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "commands/file_reading.h"
#include "commands/recording_post_processing.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_media::TempDir;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string text_of(const fs::path& path) { return base::read_file(path).value_or("<unreadable>"); }

// What may already lie at a name the program means to create.
enum class Planted { LinkToAFile, DanglingLink, File, Fifo };

void plant(Planted kind, const fs::path& at, const fs::path& target) {
    switch (kind) {
        case Planted::LinkToAFile: fs::create_symlink(target, at); break;
        case Planted::DanglingLink: fs::create_symlink(target.parent_path() / "made-through-the-link", at); break;
        case Planted::File: write(at, "planted"); break;
        case Planted::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
    }
}

TEST(NewFiles, NothingPlantedAtTheNameIsFollowedOrTruncated) {
    for (Planted kind : {Planted::LinkToAFile, Planted::DanglingLink, Planted::File, Planted::Fifo}) {
        SCOPED_TRACE(int(kind));
        TempDir dir;
        write(dir / "outside" / "victim", "victim");
        fs::create_directories(dir / "folder");
        plant(kind, dir / "folder" / "name", dir / "outside" / "victim");
        auto folder = base::open_folder_of(dir / "folder" / "name");
        ASSERT_TRUE(folder) << folder.error();

        auto made = base::create_new_file(folder->get(), "name", O_WRONLY);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), base::os_error(EEXIST));
        EXPECT_EQ(text_of(dir / "outside" / "victim"), "victim");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "outside" / "made-through-the-link")));

        auto fresh = base::create_new_file(folder->get(), "fresh", O_WRONLY, 0640);
        ASSERT_TRUE(fresh) << fresh.error();
        struct stat info {};
        ASSERT_EQ(::fstat(fresh->get(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
    }
}

TEST(NewFiles, AWholeFileReplacesALinkAtItsNameNotWhatTheLinkNames) {
    TempDir dir;
    write(dir / "outside" / "victim", "victim");
    fs::create_directories(dir / "config");
    fs::create_symlink(dir / "outside" / "victim", dir / "config" / "state.json");
    for (auto* write_whole : {&base::write_file_atomic, &base::write_file_replacing}) {
        ASSERT_TRUE(write_whole(dir / "config" / "state.json", "{}", 0600));
        EXPECT_EQ(text_of(dir / "outside" / "victim"), "victim");
        EXPECT_FALSE(fs::is_symlink(dir / "config" / "state.json"));
        EXPECT_EQ(text_of(dir / "config" / "state.json"), "{}");
    }
    // Temporary names are fresh: nothing else is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "config")) ++entries;
    EXPECT_EQ(entries, 1);
    auto folder = base::open_folder_of(dir / "config" / "x");
    ASSERT_TRUE(folder);
    auto a = base::create_temporary_file(folder->get(), ".x", O_WRONLY);
    auto b = base::create_temporary_file(folder->get(), ".x", O_WRONLY);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->name, b->name);
    EXPECT_TRUE(a->name.starts_with(".x."));
}

// The derived files of a recording in the recordings folder (extracted audio, video segments):
// links planted at their names and at the names their parts were once written under lead nowhere.
class DerivedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder());
        ASSERT_TRUE(testing_media::make_fixture(recording(), {.seconds = 2, .width = 160, .height = 120,
                                                              .audio = {testing_media::sine(440, 0.5)}}));
        write(outside() / "victim", "victim");
    }
    fs::path recordings() const { return data_ / "com.tarnwick.mivor" / "recordings"; }
    fs::path folder() const { return recordings() / "take"; }
    fs::path recording() const { return folder() / "mivor-1.mov"; }
    fs::path outside() const { return root_ / "outside"; }

    TempDir root_;
    fs::path data_ = root_ / "data";
    TempDir runtime_;
    testing_support::ScopedEnv data_env_{"XDG_DATA_HOME", data_.string()};
    testing_support::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(DerivedFiles, LinksAtTheirNamesAndTheirPartsNamesAreNotFollowed) {
    // The names the files are published under, and the part names they were written under before
    // (".{name}.part-{pid}-{n}"), each a link to a file outside.
    std::vector<std::string> names = {"mivor-1.audio.m4a", "mivor-1.segment-0.mov", "mivor-1.segment-1.mov"};
    for (const std::string& name : std::vector<std::string>(names))
        for (int n = 0; n < 8; ++n) names.push_back("." + name + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    for (const auto& name : names) fs::create_symlink(outside() / "victim", folder() / name);

    auto media = commands::open_media(recording().string(), commands::MediaUse::Derive);
    ASSERT_TRUE(media) << media.error();
    auto audio = commands::extract_audio_from_recording(media->input());
    ASSERT_TRUE(audio && *audio) << (audio ? "no audio" : audio.error());
    auto segments = commands::extract_video_segments_from_recording(media->input(), 1000, 2000);
    ASSERT_TRUE(segments) << segments.error();
    ASSERT_EQ(segments->size(), 2u);

    EXPECT_EQ(text_of(outside() / "victim"), "victim");
    for (const auto& made : {fs::path(**audio), fs::path((*segments)[0].path), fs::path((*segments)[1].path)}) {
        EXPECT_EQ(made.parent_path(), fs::canonical(folder()));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made))) << made;
        EXPECT_GT(fs::file_size(made), 1000u) << made;
    }
}

// The folder holding the recording is swapped for a link to a folder outside, over and over,
// while its segments are made: none may land outside.
TEST_F(DerivedFiles, AFolderSwappedForALinkLeadsNoneOutside) {
    fs::create_symlink(outside(), recordings() / "swap");
    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, folder().c_str(), AT_FDCWD, (recordings() / "swap").c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
            std::this_thread::sleep_for(2ms);
        }
    });
    int runs = 0, made = 0;
    for (const auto end = std::chrono::steady_clock::now() + 4s; std::chrono::steady_clock::now() < end; ++runs) {
        auto media = commands::open_media(recording().string(), commands::MediaUse::Derive);
        if (!media) continue;  // the folder was a link as it was opened: refused
        auto segments = commands::extract_video_segments_from_recording(media->input(), 200, 2000);
        if (segments) made += int(segments->size());
    }
    stop = true;
    swapper.join();

    std::vector<std::string> landed;
    for (const auto& entry : fs::directory_iterator(outside()))
        if (entry.path().filename() != "victim") landed.push_back(entry.path().filename().string());
    EXPECT_EQ(landed, std::vector<std::string>{}) << "in " << runs << " runs over " << swaps.load() << " swaps";
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(made, 0) << "no run made a segment";
}

}  // namespace
