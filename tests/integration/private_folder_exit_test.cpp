// The real program without a session runtime folder of its own (none, or one where another local
// user planted "mivor") keeps its private files in a 0700 folder it makes with mkdtemp in the
// temporary folder, and removes that folder when a signal stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/temp_dir.h"
#include "support/x11_window_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_program::kMivor;
using testing_program::private_home;
using testing_program::wait_until;

// Reads the whole file into one string, so a crash record or log can be shown in a failure
// message; when the file can't be opened the stream reads nothing and the result is an empty
// string.
std::string text_of(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists only the folder's direct entries, in the order directory_iterator gives them, which is
// unspecified, so callers pick entries by name rather than by position.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

TEST(PrivateFolderAtExit, ASignalStopRemovesTheFolderTheProgramMade) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    // Each signal gets its own fresh home and temporary folders, so a folder left over from one
    // run can't make the other run pass or fail.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        testing_media::TempDir home, temp;
        fs::create_directory(temp / "someone-elses");
        auto program = base::Child::spawn(
            {.program = kMivor,
             .env_set = private_home(home.path(), {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.path().string()}})},
            {.out = base::StdioMode::Null, .err = base::StdioMode::Pipe, .keep_last = 65536});
        ASSERT_TRUE(program) << program.error();
        // Waiting for the mapped main window gives the program time to make its folder before the
        // folder is listed.
        ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 90s))
            << "no main window; stderr:\n" << program->take_stderr();

        // Its own folder beside what was there.
        const auto now = entries(temp.path());
        // Exactly two entries are allowed: the planted folder and one folder of the program's; a
        // second folder or a stray file fails here.
        ASSERT_EQ(now.size(), 2u);
        // Because the listing order is unspecified, whichever entry is not "someone-elses" is
        // taken as the program's.
        const fs::path own = now[0].filename() == "someone-elses" ? now[1] : now[0];
        EXPECT_TRUE(own.filename().string().starts_with("mivor-")) << own;
        struct stat info {};
        // lstat rather than stat, so a link at that name reports itself as a link and fails the
        // S_ISDIR check.
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Masking with 0777 keeps only the permission bits: a folder with mode 040700 gives 0700,
        // meaning owner-only access.
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        ASSERT_TRUE(program->signal(signal));
        auto ended = program->wait_for(30s);
        // The outer result must be present and its inner optional must hold a status; an empty
        // inner one means the 30 s ran out.
        ASSERT_TRUE(ended && ended->has_value()) << "still running 30 s after the signal";
        // Exit status 0, rather than death by the signal, shows the program caught the signal and
        // ended normally; on failure its crash record and log from the private home are printed.
        EXPECT_EQ(base::status_text(**ended), "exit status: 0")
            << "crash record:\n" << text_of(home / "state/mivor/crash.pending") << "\nlog:\n"
            << text_of(home / "state/mivor/stderr.log");
        // After the stop only the planted folder remains, so the program removed its own folder
        // and touched nothing else.
        EXPECT_EQ(entries(temp.path()), std::vector<fs::path>{temp / "someone-elses"});
        // The window must also be gone before the next signal's run, or that run's wait for a
        // mapped window could see this one.
        ASSERT_TRUE(wait_until([] { return !testing_x11::read_window("Mivor").found; }, 10s));
    }
}

// Another local user made "mivor" in a runtime folder the session shares (open to all, theirs):
// the program starts anyway, leaves that folder alone and keeps its files in a folder of its own.
TEST(PrivateFolderAtExit, AnotherUsersFolderInTheRuntimeFolderIsLeftAlone) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir home, temp, runtime;
    // The session's own runtime entries (the sound server's socket) stay reachable.
    if (const char* session = std::getenv("XDG_RUNTIME_DIR"); session != nullptr && *session != '\0')
        for (const auto& entry : fs::directory_iterator(session))
            if (entry.path().filename() != "mivor") fs::create_symlink(entry.path(), runtime / entry.path().filename());
    const fs::path planted = runtime / "mivor";
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms(0777));
    // Giving the folder to uid 4242 needs root; with the 0777 mode set above, it becomes another
    // user's folder that anyone may write into.
    ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0) << "the tests run as root";

    auto program = base::Child::spawn(
        {.program = kMivor,
         .env_set = private_home(home.path(), {{"XDG_RUNTIME_DIR", runtime.path().string()},
                                               {"TMPDIR", temp.path().string()}})},
        {.out = base::StdioMode::Null, .err = base::StdioMode::Pipe, .keep_last = 65536});
    ASSERT_TRUE(program) << program.error();
    // Waits for either the mapped window or the program's exit, so a program that quits early
    // fails at once instead of after 90 s; an error from try_wait counts as still running.
    ASSERT_TRUE(wait_until([&] { return testing_x11::read_window("Mivor").mapped || program->try_wait().value_or(std::nullopt).has_value(); },
                           90s));
    // Only a mapped window passes, so an early exit fails here with stderr and the log.
    ASSERT_TRUE(testing_x11::read_window("Mivor").mapped)
        << "no main window; stderr:\n" << program->take_stderr() << "\nlog:\n" << text_of(home / "state/mivor/stderr.log");

    // The planted folder must stay empty: the program wrote nothing into another user's folder.
    EXPECT_TRUE(entries(planted).empty()) << "the program wrote into another user's folder";
    const auto own = entries(temp.path());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own[0].filename().string().starts_with("mivor-")) << own[0];
    struct stat info {};
    ASSERT_EQ(::lstat(own[0].c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The folder belongs to the effective user the test runs as, not to the planted folder's
    // owner.
    EXPECT_EQ(info.st_uid, ::geteuid());
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so 0700 means none of
    // these is set.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    ASSERT_TRUE(program->signal(SIGTERM));
    auto ended = program->wait_for(30s);
    ASSERT_TRUE(ended && ended->has_value()) << "still running 30 s after the signal";
    EXPECT_EQ(base::status_text(**ended), "exit status: 0");
    // After the stop the program's folder is gone and TMPDIR is empty again.
    EXPECT_TRUE(entries(temp.path()).empty());
    // The planted folder still exists, with its owner and its 0777 mode unchanged.
    ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_mode & 07777, 0777u);
}

}  // namespace
