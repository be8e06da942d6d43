// The real program without a session runtime folder keeps its private files in a 0700 folder it
// makes with mkdtemp in the temporary folder, and removes that folder when a signal stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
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

std::string text_of(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

TEST(PrivateFolderAtExit, ASignalStopRemovesTheFolderTheProgramMade) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        testing_media::TempDir home, temp;
        fs::create_directory(temp / "someone-elses");
        auto program = base::Child::spawn(
            {.program = kMivor,
             .env_set = private_home(home.path(), {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.path().string()}})},
            {.out = base::StdioMode::Null, .err = base::StdioMode::Pipe, .keep_last = 65536});
        ASSERT_TRUE(program) << program.error();
        ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 90s))
            << "no main window; stderr:\n" << program->take_stderr();

        // Its own folder beside what was there.
        const auto now = entries(temp.path());
        ASSERT_EQ(now.size(), 2u);
        const fs::path own = now[0].filename() == "someone-elses" ? now[1] : now[0];
        EXPECT_TRUE(own.filename().string().starts_with("mivor-")) << own;
        struct stat info {};
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        ASSERT_TRUE(program->signal(signal));
        auto ended = program->wait_for(30s);
        ASSERT_TRUE(ended && ended->has_value()) << "still running 30 s after the signal";
        EXPECT_EQ(base::status_text(**ended), "exit status: 0")
            << "crash record:\n" << text_of(home / "state/mivor/crash.pending") << "\nlog:\n"
            << text_of(home / "state/mivor/stderr.log");
        EXPECT_EQ(entries(temp.path()), std::vector<fs::path>{temp / "someone-elses"});
        ASSERT_TRUE(wait_until([] { return !testing_x11::read_window("Mivor").found; }, 10s));
    }
}

}  // namespace
