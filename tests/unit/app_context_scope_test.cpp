#include <gtest/gtest.h>

#include <fstream>

#include "app_context/asset_scope.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace app_context;
namespace fs = std::filesystem;

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A home with the three base folders and something on each side of the scope.
class AssetScopeTest : public ::testing::Test {
protected:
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
        auto resolved = resolve(builtin_asset_scope(), dirs_);
        ASSERT_TRUE(resolved) << resolved.error();
        scope_ = std::move(*resolved);
    }
    fs::path data() const { return root_ / "home/.local/share"; }
    fs::path recordings() const { return data() / "com.tarnwick.mivor/recordings"; }

    testing_media::TempDir temp_;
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
    const Case cases[] = {
        {"a recording", recordings() / "a.mov", true},
        {"two folders below recordings", recordings() / "x/y/b.mov", true},
        {"recordings of the local data folder", data() / "recordings/local.mov", true},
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
        EXPECT_EQ(asset_allowed(scope_, c.path), c.allowed);
    }
}

TEST_F(AssetScopeTest, AnswersTheCanonicalPathToServe) {
    EXPECT_EQ(allowed_asset_path(scope_, recordings() / "x/../a.mov"), recordings() / "a.mov");
    EXPECT_EQ(allowed_asset_path(scope_, recordings() / "x//y/./b.mov"), recordings() / "x/y/b.mov");
}

TEST_F(AssetScopeTest, LinksAreJudgedByWhereTheyPoint) {
    fs::create_symlink(data() / "secret.txt", recordings() / "leak.mov");
    fs::create_directory_symlink(root_ / "home", recordings() / "home-link");
    fs::create_directory_symlink(root_ / "home", root_ / "tmp/mivor-planted");
    fs::create_symlink(recordings() / "a.mov", root_ / "home/shortcut.mov");
    EXPECT_FALSE(asset_allowed(scope_, recordings() / "leak.mov"));
    EXPECT_FALSE(asset_allowed(scope_, recordings() / "home-link/notes.txt"));
    EXPECT_FALSE(asset_allowed(scope_, root_ / "tmp/mivor-planted/notes.txt"));
    // A link from outside into the scope serves the recording it names.
    EXPECT_EQ(allowed_asset_path(scope_, root_ / "home/shortcut.mov"), recordings() / "a.mov");
}

TEST_F(AssetScopeTest, AMovedRecordingsFolderIsFollowedWhereItLives) {
    const auto moved = root_ / "disk/recordings";
    fs::create_directories(root_ / "disk");
    fs::rename(recordings(), moved);
    fs::create_directory_symlink(moved, recordings());
    touch(root_ / "disk/elsewhere.mov");
    EXPECT_TRUE(asset_allowed(scope_, recordings() / "a.mov"));
    EXPECT_FALSE(asset_allowed(scope_, root_ / "disk/elsewhere.mov"));
}

TEST_F(AssetScopeTest, DenyGlobsWin) {
    auto scope = builtin_asset_scope();
    scope.deny = {"$APPDATA/recordings/x/**"};
    auto resolved = resolve(scope, dirs_);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(asset_allowed(*resolved, recordings() / "a.mov"));
    EXPECT_FALSE(asset_allowed(*resolved, recordings() / "x/y/b.mov"));
}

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
    const Case cases[] = {
        {"$HOME/x", "asset scope glob `$HOME/x`: unknown base folder `$HOME`"},
        {"$TEMP/a**", "asset scope glob `$TEMP/a**`: \"**\" must be a whole component"},
        {"$TEMP/../etc", "asset scope glob `$TEMP/../etc`: empty, \".\" or \"..\" component"},
        {"$APPDATA//x", "asset scope glob `$APPDATA//x`: empty, \".\" or \"..\" component"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_scope_glob(c.glob).error(), c.error);
}

TEST(AssetScopeDirs, FollowXdgDataHomeAndTmpdir) {
    testing_support::ScopedEnv data("XDG_DATA_HOME", "/data/home");
    testing_support::ScopedEnv tmp("TMPDIR", "/scratch");
    auto dirs = standard_scope_dirs("com.tarnwick.mivor");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->app_data, "/data/home/com.tarnwick.mivor");
    EXPECT_EQ(dirs->local_data, "/data/home");
    EXPECT_EQ(dirs->temp, "/scratch");
    testing_support::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    testing_support::ScopedEnv home("HOME", "/home/u");
    testing_support::ScopedEnv no_tmp("TMPDIR", std::nullopt);
    dirs = standard_scope_dirs("com.tarnwick.mivor");
    ASSERT_TRUE(dirs);
    // On Linux the local data folder is the data folder itself, so
    // "$LOCALDATA/recordings" is ~/.local/share/recordings, shared by every program.
    EXPECT_EQ(dirs->local_data, "/home/u/.local/share");
    EXPECT_EQ(dirs->temp, "/tmp");
    EXPECT_FALSE(resolve(builtin_asset_scope(), ScopeDirs{.app_data = "rel", .local_data = "/x", .temp = "/t"}));
}

}  // namespace
