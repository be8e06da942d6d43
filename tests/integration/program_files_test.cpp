// The real program among its own files as another local program may leave them: a FIFO or a link
// to an endless device where a file it reads at start should be is set aside (the program starts,
// shows its window and ends on SIGTERM), and a link at a name it writes is not written through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "base/process.h"
#include "support/fake_clock.h"
#include "support/headless_audio.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "support/x11_window_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_program::kMivor;
using testing_program::private_home;
using testing_program::wait_until;

// Every file the program reads (or opens to append to) as it starts, relative to its private home.
const std::vector<std::string> kStartFiles = {
    "state/mivor/stderr.log",
    "state/mivor/panic.log",
    "data/com.tarnwick.mivor/.window-state.json",
    "data/com.tarnwick.mivor/recording-state.json",
    "data/com.tarnwick.mivor/audio-recording-state.json",
    "data/com.tarnwick.mivor/recording-unrecoverable.json",
    "state/mivor/crash.pending",
    "config/com.tarnwick.mivor/hotkeys.json",
    "config/com.tarnwick.mivor/mivo_defaults.json",
    "config/autostart/com.tarnwick.mivor.desktop",
};

enum class Special { Fifo, EndlessDevice };

TEST(ProgramFiles, SpecialFilesWhereItsOwnAreExpectedAreSetAside) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    for (Special kind : {Special::Fifo, Special::EndlessDevice}) {
        SCOPED_TRACE(kind == Special::Fifo ? "FIFO" : "link to /dev/zero");
        testing_media::TempDir home;
        for (const auto& name : kStartFiles) {
            const fs::path at = home / name;
            fs::create_directories(at.parent_path());
            if (kind == Special::Fifo) ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << name;
            else fs::create_symlink("/dev/zero", at);
        }
        auto program = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path())},
                                          {.out = base::StdioMode::Null, .err = base::StdioMode::Pipe, .keep_last = 65536});
        ASSERT_TRUE(program) << program.error();
        const bool shown = wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 90s);
        if (!shown) {
            (void)program->kill_and_reap();
            FAIL() << "no main window; stderr:\n" << program->take_stderr();
        }
        ASSERT_TRUE(program->signal(SIGTERM));
        auto ended = program->wait_for(30s);
        if (!ended || !ended->has_value()) {
            (void)program->kill_and_reap();
            FAIL() << "still running 30 s after SIGTERM; stderr:\n" << program->take_stderr();
        }
        EXPECT_EQ(base::status_text(**ended), "exit status: 0") << program->take_stderr();
        ASSERT_TRUE(wait_until([] { return !testing_x11::read_window("Mivor").found; }, 10s));
    }
}

// The main window's state is written when a window moves: a link planted at the name it is
// written under, or at the state file itself, leaves what the link names untouched.
TEST(ProgramFiles, TheWindowStateIsNotWrittenThroughALink) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir home;
    const fs::path data = home / "data/com.tarnwick.mivor";
    fs::create_directories(data);
    ASSERT_TRUE(base::write_file_atomic(home / "victim", "victim"));
    ::chmod((home / "victim").c_str(), 0644);
    // The names it was once written under, and the file itself.
    for (const char* name : {".window-state.json.tmp", ".window-state.json"})
        fs::create_symlink(home / "victim", data / name);

    auto program = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path())},
                                      {.out = base::StdioMode::Null, .err = base::StdioMode::Pipe, .keep_last = 65536});
    ASSERT_TRUE(program) << program.error();
    ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 90s))
        << "no main window; stderr:\n" << program->take_stderr();
    // The window's first placement is saved once it settles: the state file becomes the
    // program's own.
    const bool saved = wait_until([&] { return !fs::is_symlink(data / ".window-state.json"); }, 30s);
    ASSERT_TRUE(program->signal(SIGTERM));
    auto ended = program->wait_for(30s);
    if (!ended || !ended->has_value()) (void)program->kill_and_reap();
    EXPECT_TRUE(saved) << "the window state was never saved; stderr:\n" << program->take_stderr();
    EXPECT_EQ(base::read_file(home / "victim").value_or(""), "victim");
    struct stat info {};
    ASSERT_EQ(::stat((home / "victim").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The voice note's movie is written under "mivor-audio-<ms>.mov": a link planted at that name is
// replaced by the note, never written through.
TEST(ProgramFiles, TheVoiceNoteIsNotWrittenThroughALinkAtItsName) {
    testing_recorder::require_headless_session();
    namespace ao = audio_only::macos;
    testing_media::TempDir dir;
    ASSERT_TRUE(base::write_file_atomic(dir / "victim", "victim"));
    fs::create_directories(dir / "recordings");
    // The clock reads the epoch: the note is "mivor-audio-0.mov".
    testing_media::ManualClock clock;
    const fs::path movie = dir / "recordings" / "mivor-audio-0.mov";
    fs::create_symlink(dir / "victim", movie);
    ao::Environment env = ao::environment();  // the real parts test_main.cpp binds
    env.app_data_dir = [&]() -> base::Result<fs::path> { return dir.path(); };
    env.clock = &clock;
    ao::ScopedEnvironment scoped(env);

    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    const bool written = wait_until([&] { return fs::is_regular_file(fs::symlink_status(movie)) && fs::file_size(movie) > 0; }, 20s);
    auto info = ao::stop();
    EXPECT_TRUE(written) << "the note's movie never replaced the link";
    EXPECT_TRUE(base::read_file(dir / "victim").value_or("") == "victim") << "the note was written through the link";
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(fs::path(info->path).parent_path(), dir / "recordings");
}

}  // namespace
