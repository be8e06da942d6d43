// Files planted to mislead the recorder: state files that are FIFOs, devices, links or huge,
// and folders of the recordings tree swapped for links while the recordings-only commands act.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "audio_only/macos/persisted_state.h"
#include "base/confined_dir.h"
#include "base/files.h"
#include "commands/audio_only.h"
#include "recovery/recover.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "video/macos/persisted_state.h"
#include "video/recording_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_media::TempDir;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(StateFiles, OnlyRegularFilesUpToTheCapAreRead) {
    TempDir dir;
    write(dir / "ok.json", "{}");
    write(dir / "full.json", std::string(base::kStateFileCap, ' '));
    write(dir / "over.json", std::string(base::kStateFileCap + 1, ' '));
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.json");
    fs::create_symlink(dir / "ok.json", dir / "link.json");
    fs::create_directory(dir / "folder.json");
    struct Case {
        const char* name;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {"ok.json", ""},
        {"full.json", ""},
        {"over.json", "larger than 65536 bytes"},
        {"fifo.json", "not a regular file"},  // and without waiting for a writer
        {"zero.json", "Too many levels of symbolic links (os error 40)"},
        {"link.json", "Too many levels of symbolic links (os error 40)"},
        {"folder.json", "not a regular file"},
        {"missing.json", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto bytes = base::read_regular_file(dir / c.name, base::kStateFileCap);
        EXPECT_EQ(testing_recorder::error_of(bytes), c.error) << c.name;
    }
    EXPECT_EQ(testing_recorder::error_of(base::read_regular_file("/dev/zero", 10)), "not a regular file");
}

// A breadcrumb that is a FIFO would block every scan in its read; a link to an endless device
// would be read until memory runs out. Either is dropped and the scan answers nothing.
TEST(StateFiles, APlantedBreadcrumbNeitherBlocksNorFloodsTheScan) {
    for (const bool fifo : {true, false}) {
        for (const auto* name : {video::macos::kRecordingStateFile, audio_only::macos::kStateFileName}) {
            SCOPED_TRACE(std::string(name) + (fifo ? " as a FIFO" : " as a link to /dev/zero"));
            TempDir data;
            fs::create_directories(data / "recordings");
            const auto breadcrumb = data.path() / name;
            if (fifo) {
                ASSERT_EQ(::mkfifo(breadcrumb.c_str(), 0600), 0);
            } else {
                fs::create_symlink("/dev/zero", breadcrumb);
            }
            testing_recorder::BoundTelemetry telemetry;
            auto scan = std::async(std::launch::async, [&] { return recovery::recover_from_dir(data.path()); });
            if (scan.wait_for(20s) != std::future_status::ready) {
                ADD_FAILURE() << "the scan is stuck on the breadcrumb";
                // Frees a reader blocked on the FIFO so the test can end.
                if (fifo) ::close(::open(breadcrumb.c_str(), O_WRONLY | O_NONBLOCK));
            }
            auto answer = scan.get();
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_FALSE(answer->has_value());
            EXPECT_FALSE(fs::exists(fs::symlink_status(breadcrumb))) << "the planted breadcrumb is dropped";
        }
    }
}

// The recordings-only read, delete and discard against a folder of the recordings tree that is
// swapped for a link to a folder elsewhere, over and over, while they run: nothing outside may
// ever be read or deleted.
TEST(ConfinedFiles, AFolderSwappedForALinkNeverLeadsOutside) {
    TempDir data;
    const auto recordings = data / "recordings";
    const auto outside = data / "elsewhere";
    write(outside / "take.m4a", "outside");
    write(recordings / "sub" / "take.m4a", "inside");
    fs::create_symlink(outside, recordings / "swap");
    const auto target = recordings / "sub" / "take.m4a";
    const auto outside_file = outside / "take.m4a";

    std::atomic<bool> stop = false;
    std::atomic<int> escapes = 0, tries = 0, swaps = 0;
    // Exchanges the folder and the link atomically, and puts back what the actors deleted.
    std::thread swapper([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, (recordings / "sub").c_str(), AT_FDCWD, (recordings / "swap").c_str(),
                            RENAME_EXCHANGE) == 0)
                ++swaps;
            std::error_code ignored;
            const auto real = fs::is_symlink(recordings / "sub") ? recordings / "swap" : recordings / "sub";
            if (!fs::exists(real / "take.m4a", ignored)) write(real / "take.m4a", "inside");
        }
    });
    // Anything that reaches the outside file is an escape; a deleted outside file is put back.
    auto check_outside = [&] {
        std::error_code ignored;
        if (fs::exists(outside_file, ignored)) return;
        ++escapes;
        write(outside_file, "outside");
    };
    auto actor = [&](int kind) {
        while (!stop) {
            ++tries;
            if (kind == 0) {
                auto bytes = commands::read_audio_only_file_bytes(data.path(), target.string());
                if (bytes && std::string(bytes->begin(), bytes->end()) == "outside") ++escapes;
            } else if (kind == 1) {
                (void)commands::delete_audio_only_file(data.path(), target.string());
            } else {
                video::remove_recording_file(data.path(), target);
            }
            check_outside();
        }
    };
    std::thread reader(actor, 0), deleter(actor, 1), discarder(actor, 2);
    std::this_thread::sleep_for(2s);
    stop = true;
    for (auto* thread : {&swapper, &reader, &deleter, &discarder}) thread->join();
    check_outside();

    EXPECT_EQ(escapes.load(), 0) << "in " << tries.load() << " tries over " << swaps.load() << " swaps";
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(base::read_file(outside_file).value_or(""), "outside");
}

TEST(ConfinedFiles, TheWalkRefusesLinksAndClimbsButNotWhatLiesInside) {
    TempDir data;
    write(data / "recordings" / "a" / "b.mov", "inside");
    write(data / "outside.mov", "outside");
    fs::create_symlink(data / "recordings" / "a", data / "recordings" / "link-a");
    fs::create_symlink(data / "outside.mov", data / "recordings" / "link.mov");
    auto folder = base::ConfinedDir::open(data / "recordings");
    ASSERT_TRUE(folder) << folder.error();
    struct Case {
        const char* relative;
        std::string error;
    };
    const Case cases[] = {
        {"a/b.mov", ""},
        {"link-a/b.mov", "Not a directory (os error 20)"},  // a folder on the way that is a link
        {"link.mov", "Too many levels of symbolic links (os error 40)"},
        {"a/../../outside.mov", "path climbs out of the folder"},
        {"/etc/passwd", "path is not relative to the folder"},
        {"a/missing.mov", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto fd = folder->open_entry(c.relative, O_RDONLY);
        EXPECT_EQ(testing_recorder::error_of(fd), c.error) << c.relative;
    }
    // A link inside the folder goes when unlinked, never the file it names.
    EXPECT_EQ(folder->unlink("link.mov"), true);
    EXPECT_TRUE(fs::exists(data / "outside.mov"));
    EXPECT_EQ(folder->unlink("link.mov"), false);
}

}  // namespace
