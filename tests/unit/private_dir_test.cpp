// The program's private temporary folder: in the session's runtime folder when there is one, else
// a mkdtemp folder that goes when the process exits; never through a link, always 0700.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/private_dir.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

size_t entries(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(PrivateDir, TheRuntimeFolderFirstNarrowedToTheUserAndNeverThroughALink) {
    testing_media::TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    fs::create_directory(runtime / "mivor");
    fs::permissions(runtime / "mivor", fs::perms(0755));
    auto own = base::private_dir_path();
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(*own, runtime / "mivor");
    EXPECT_EQ(mode_of(*own), 0700u);

    // A link planted in its place is refused, not followed.
    fs::remove(runtime / "mivor");
    testing_media::TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), runtime / "mivor");
    auto linked = base::private_dir_path();
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), (runtime / "mivor").string() + ": Not a directory (os error 20)");
}

// Without a runtime folder the folder is made with mkdtemp; the exit of the process removes it
// with what it holds, and only it.
TEST(PrivateDir, AMadeFolderGoesWhenTheProcessExits) {
    testing_media::TempDir temp;
    fs::create_directory(temp / "neighbour");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", temp.path().c_str(), 1);
        auto own = base::private_dir_path();
        if (!own || own->parent_path() != temp.path() || !own->filename().string().starts_with("mivor-") ||
            mode_of(*own) != 0700)
            ::_exit(3);
        fs::create_directories(*own / "staging");
        if (!base::write_file_atomic(*own / "staging" / "part", "bytes")) ::_exit(4);
        // Asked again: the same folder.
        if (base::private_dir_path().value_or("") != *own) ::_exit(5);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(temp.path()), 1u) << "the made folder outlived its process";
    EXPECT_TRUE(fs::is_directory(temp / "neighbour"));
}

}  // namespace
