// The program's private temporary folder: in the session's runtime folder when there is one, else
// a mkdtemp folder that goes when the process exits; never through a link, always 0700.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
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

TEST(PrivateDir, TheRuntimeFolderFirstNarrowedToTheUser) {
    testing_media::TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    fs::create_directory(runtime / "mivor");
    fs::permissions(runtime / "mivor", fs::perms(0755));
    auto own = base::private_dir_path();
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(*own, runtime / "mivor");
    EXPECT_EQ(mode_of(*own), 0700u);
}

// A "mivor" in the runtime folder that is not a folder of this user is never used, nor followed:
// the process gets a mkdtemp folder of its own, as without a runtime folder.
TEST(PrivateDir, SomeoneElsesFolderInTheRuntimeFolderLeavesAFolderOfItsOwn) {
    testing_media::TempDir runtime, temp;
    testing_media::TempDir elsewhere;
    const fs::path planted = runtime / "mivor";
    struct Case { const char* name; std::function<void()> plant; };
    const Case cases[] = {
        {"another user's, open to all", [&] {
             fs::create_directory(planted);
             fs::permissions(planted, fs::perms(0777));
             ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0) << "the tests run as root";
         }},
        {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere.path(), planted); }},
        {"a file", [&] { ASSERT_TRUE(base::write_file_atomic(planted, "x")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(planted);
        c.plant();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            ::setenv("TMPDIR", temp.path().c_str(), 1);
            auto own = base::private_dir_path();
            if (!own) ::_exit(3);
            if (own->parent_path() != temp.path() || !own->filename().string().starts_with("mivor-")) ::_exit(4);
            struct stat info {};
            if (::lstat(own->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
                (info.st_mode & 07777) != 0700)
                ::_exit(5);
            if (base::private_dir_path().value_or("") != *own) ::_exit(6);
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Left as it was: nothing of ours went into it.
        EXPECT_EQ(entries(elsewhere.path()), 0u);
        EXPECT_EQ(entries(temp.path()), 0u) << "the folder of its own outlived its process";
    }
    struct stat info {};
    ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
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
