/*
 * Tests for the asset scope, which decides which files pages may be served. Globs over three base
 * folders (app data, local data, temp) are resolved against real directories, and open_in_scope
 * opens a path and returns either the opened file with its canonical path or a refusal. The
 * fixture builds a fake home in a temporary directory, with files both inside and outside the
 * scope, and resolves builtin_asset_scope against it. The tests cover dot-dot paths, links in both
 * directions, a moved folder, deny globs, non-regular files, and a race that swaps a name between
 * a file and a link while it is being opened.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app_context/asset_scope.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace app_context;
namespace fs = std::filesystem;

// Parent folders are created first, so any depth works. The default content is one byte, which the
// size check later relies on.
void touch(const fs::path& path, std::string_view text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Where the scope serves `path` from (the canonical path of the opened file), or none.
std::optional<fs::path> served(const ResolvedAssetScope& scope, const fs::path& path) {
    auto file = open_in_scope(scope, path);
    if (!file) return std::nullopt;
    return file->path;
}

std::string read_all(int fd) {
    std::string out;
    char block[256];
    // The loop stops on end of file (0) and on error (-1) alike, so an error returns whatever was
    // read so far.
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) out.append(block, std::size_t(n));
    return out;
}

// A home with the three base folders and something on each side of the scope.
class AssetScopeTest : public ::testing::Test {
protected:
    // app_data sits inside local_data, so local data's own recordings folder can show that only
    // the app's subfolder is admitted.
    void SetUp() override {
        dirs_ = {.app_data = data() / "com.tarnwick.mivor", .local_data = data(), .temp = root_ / "tmp"};
        for (const char* file : {"com.tarnwick.mivor/recordings/a.mov", "com.tarnwick.mivor/recordings/x/y/b.mov",
                                 "com.tarnwick.mivor/recordings-old/c.mov", "com.tarnwick.mivor/settings.json",
                                 "recordings/local.mov", "secret.txt"})
            touch(data() / file);
        touch(root_ / "tmp/mivor-upload-1-2.webm");
        touch(root_ / "tmp/mivor-work/deep/er/part.m4a");
        touch(root_ / "tmp/other.bin");
        touch(root_ / "home/notes.txt");
        // resolve fixes the globs to absolute folders from dirs_; it fails on a relative base, as
        // the last test shows.
        auto resolved = resolve(builtin_asset_scope(), dirs_);
        ASSERT_TRUE(resolved) << resolved.error();
        scope_ = std::move(*resolved);
    }
    fs::path data() const { return root_ / "home/.local/share"; }
    fs::path recordings() const { return data() / "com.tarnwick.mivor/recordings"; }

    testing_media::TempDir temp_;
    // temp_ is declared first, so it exists before root_ is initialised. Taking the canonical path
    // lets expected paths equal the canonical paths open_in_scope returns, even when the temp
    // directory itself sits under a link.
    fs::path root_ = fs::canonical(temp_.path());
    ScopeDirs dirs_;
    ResolvedAssetScope scope_;
};

TEST_F(AssetScopeTest, AdmitsRecordingsAndOurTemporaryFilesOnly) {
    struct Case {
        const char* name;
        fs::path path;
        bool allowed;
    };
    // "recordings-old" shows that matching works per path component, not by string prefix. The
    // dot-dot cases are judged after resolution, not by their spelling.
    const Case cases[] = {
        {"a recording", recordings() / "a.mov", true},
        {"two folders below recordings", recordings() / "x/y/b.mov", true},
        {"recordings of the shared local data folder", data() / "recordings/local.mov", false},
        {"upload staging file", root_ / "tmp/mivor-upload-1-2.webm", true},
        {"inside a mivor- work folder", root_ / "tmp/mivor-work/deep/er/part.m4a", true},
        {"other temporary file", root_ / "tmp/other.bin", false},
        {"settings beside recordings", data() / "com.tarnwick.mivor/settings.json", false},
        {"look-alike folder", data() / "com.tarnwick.mivor/recordings-old/c.mov", false},
        {"home folder", root_ / "home/notes.txt", false},
        {"missing file", recordings() / "gone.mov", false},
        {"relative path", "recordings/a.mov", false},
        {"dot-dot out of recordings", recordings() / "../../secret.txt", false},
        {"dot-dot out of temp", root_ / "tmp/mivor-work/../../home/notes.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(served(scope_, c.path).has_value(), c.allowed);
    }
}

// The answer is the resolved path, with "..", "." and doubled slashes removed.
TEST_F(AssetScopeTest, AnswersTheCanonicalPathToServe) {
    EXPECT_EQ(served(scope_, recordings() / "x/../a.mov"), recordings() / "a.mov");
    EXPECT_EQ(served(scope_, recordings() / "x//y/./b.mov"), recordings() / "x/y/b.mov");
}

// A link inside the scope that points outside is refused, whether it names a file or a folder,
// including a planted mivor- folder in temp.
TEST_F(AssetScopeTest, LinksAreJudgedByWhereTheyPoint) {
    fs::create_symlink(data() / "secret.txt", recordings() / "leak.mov");
    fs::create_directory_symlink(root_ / "home", recordings() / "home-link");
    fs::create_directory_symlink(root_ / "home", root_ / "tmp/mivor-planted");
    fs::create_symlink(recordings() / "a.mov", root_ / "home/shortcut.mov");
    EXPECT_FALSE(served(scope_, recordings() / "leak.mov"));
    EXPECT_FALSE(served(scope_, recordings() / "home-link/notes.txt"));
    EXPECT_FALSE(served(scope_, root_ / "tmp/mivor-planted/notes.txt"));
    // A link from outside into the scope serves the recording it names.
    EXPECT_EQ(served(scope_, root_ / "home/shortcut.mov"), recordings() / "a.mov");
}

// The scope was resolved in SetUp before the move. After the move, files reached through the
// recordings link are still served, but a file beside the moved folder is not.
TEST_F(AssetScopeTest, AMovedRecordingsFolderIsFollowedWhereItLives) {
    const auto moved = root_ / "disk/recordings";
    fs::create_directories(root_ / "disk");
    fs::rename(recordings(), moved);
    fs::create_directory_symlink(moved, recordings());
    touch(root_ / "disk/elsewhere.mov");
    EXPECT_TRUE(served(scope_, recordings() / "a.mov"));
    EXPECT_FALSE(served(scope_, root_ / "disk/elsewhere.mov"));
}

// A deny glob takes a file out of the scope even when an allow glob admits it.
TEST_F(AssetScopeTest, DenyGlobsWin) {
    auto scope = builtin_asset_scope();
    scope.deny = {"$APPDATA/recordings/x/**"};
    auto resolved = resolve(scope, dirs_);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(served(*resolved, recordings() / "a.mov"));
    EXPECT_FALSE(served(*resolved, recordings() / "x/y/b.mov"));
}

// What a page may name that is no regular file is refused at once: a FIFO would block an open
// or a read for ever, a folder is not something to serve.
TEST_F(AssetScopeTest, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
    // The FIFO and the folder both sit inside the scope, so only their file type can refuse them,
    // and the refusal has kind NotFile.
    ASSERT_EQ(::mkfifo((recordings() / "pipe.mov").c_str(), 0600), 0);
    for (const auto& path : {recordings() / "pipe.mov", recordings() / "x"}) {
        auto refused = open_in_scope(scope_, path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().kind, ScopeRefusal::Kind::NotFile) << path;
    }
    // A missing file is refused as Unreadable, and its text holds the OS message with the errno,
    // here 2.
    auto missing = open_in_scope(scope_, recordings() / "gone.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ScopeRefusal::Kind::Unreadable);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    auto file = open_in_scope(scope_, recordings() / "a.mov");
    ASSERT_TRUE(file);
    // The size is 1 because touch wrote a single "x".
    EXPECT_EQ(file->size, 1u);
    EXPECT_EQ(read_all(file->fd.get()), "x");
}

// A recording flipped between a file and a link to a secret while it is opened: every open
// either reads the recording or fails; not one reads the secret.
TEST_F(AssetScopeTest, ALinkFlippedDuringTheOpenNeverLeadsOut) {
    // The secret gets its own content, so any read that reaches it can be counted.
    touch(data() / "secret.txt", "secret");
    const auto target = recordings() / "flip.mov";
    const auto real = recordings() / "real.mov";
    const auto link = recordings() / "link.mov";
    touch(real, "movie");
    fs::create_symlink(data() / "secret.txt", link);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        // Swaps the name between the two by hard links and renames, so it always exists.
        for (bool to_link = true; !stop; to_link = !to_link) {
            // The new entry is made under a side name and renamed over the target. rename replaces
            // the target in one step, so the target name always exists.
            const auto from = target.string() + ".next";
            if (to_link) fs::copy_symlink(link, from); else fs::create_hard_link(real, from);
            fs::rename(from, target);
        }
    });
    // At least 2000 opens, and on until the opens met the name both ways: a flipper the scheduler
    // leaves on the link for the first 2000 (a busy machine, one processor) proves nothing yet.
    int secrets = 0, movies = 0, refused = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop runs at least 2000 times, then keeps going until both a movie and a refusal have
    // been seen or 60 seconds pass.
    for (int i = 0; i < 2000 || ((movies == 0 || refused == 0) && std::chrono::steady_clock::now() < deadline); ++i) {
        auto file = open_in_scope(scope_, target);
        if (!file) {
            ++refused;
            continue;
        }
        const auto text = read_all(file->fd.get());
        secrets += text == "secret";
        movies += text == "movie";
    }
    stop = true;
    flipper.join();
    // Reads of the secret must be zero, and both other outcomes must have occurred, which shows
    // that the flip really raced the opens.
    EXPECT_EQ(secrets, 0);
    EXPECT_GT(movies, 0);
    EXPECT_GT(refused, 0);
}

// A glob splits into its base folder, the literal components before the first wildcard, and the
// pattern components from that point on.
TEST(AssetScopeGlobs, SplitAtTheFirstWildcardAndRefuseNonsense) {
    auto glob = parse_scope_glob("$TEMP/mivor-*/**");
    ASSERT_TRUE(glob);
    EXPECT_EQ(glob->base, ScopeBase::Temp);
    EXPECT_TRUE(glob->literal.empty());
    EXPECT_EQ(glob->pattern, (std::vector<std::string>{"mivor-*", "**"}));
    glob = parse_scope_glob("$LOCALDATA/recordings/*");
    ASSERT_TRUE(glob);
    EXPECT_EQ(glob->literal, std::vector<std::string>{"recordings"});
    struct Case {
        const char* glob;
        const char* error;
    };
    // Only the known base folders are accepted, "**" must be a component of its own, and empty,
    // "." or ".." components are refused.
    const Case cases[] = {
        {"$HOME/x", "asset scope glob `$HOME/x`: unknown base folder `$HOME`"},
        {"$TEMP/a**", "asset scope glob `$TEMP/a**`: \"**\" must be a whole component"},
        {"$TEMP/../etc", "asset scope glob `$TEMP/../etc`: empty, \".\" or \"..\" component"},
        {"$APPDATA//x", "asset scope glob `$APPDATA//x`: empty, \".\" or \"..\" component"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_scope_glob(c.glob).error(), c.error);
}

// app_data comes from XDG_DATA_HOME when set, otherwise from HOME plus .local/share. temp is the
// canonical XDG_RUNTIME_DIR with "mivor" appended.
TEST(AssetScopeDirs, FollowXdgDataHomeAndThePrivateFolder) {
    testing_media::TempDir runtime;
    testing_support::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    testing_support::ScopedEnv data("XDG_DATA_HOME", "/data/home");
    auto dirs = standard_scope_dirs("com.tarnwick.mivor");
    ASSERT_TRUE(dirs) << dirs.error();
    EXPECT_EQ(dirs->app_data, "/data/home/com.tarnwick.mivor");
    EXPECT_EQ(dirs->temp, fs::canonical(runtime.path()) / "mivor");
    // A nullopt value unsets the variable for as long as the guard lives.
    testing_support::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    testing_support::ScopedEnv home("HOME", "/home/u");
    dirs = standard_scope_dirs("com.tarnwick.mivor");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->app_data, "/home/u/.local/share/com.tarnwick.mivor");
    // A relative app_data base makes resolve fail.
    EXPECT_FALSE(resolve(builtin_asset_scope(), ScopeDirs{.app_data = "rel", .local_data = "/x", .temp = "/t"}));
}

}  // namespace
