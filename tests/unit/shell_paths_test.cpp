// What the shell's schemes and path commands make of paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/shell/scheme_paths.h"
#include "platform/shell/shell_paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace shell = platform::shell;
namespace fs = std::filesystem;

// An empty path and the root both map to /index.html. A doubled leading slash collapses to one,
// and other paths keep their form.
TEST(ShellSchemes, AppContentKeys) {
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"", "/index.html"}, {"/", "/index.html"}, {"/index.html", "/index.html"},
        {"//brand/icon.png", "/brand/icon.png"}, {"/assets/main.js", "/assets/main.js"},
    };
    for (auto& c : cases) EXPECT_EQ(shell::app_content_key(c.path), c.key) << c.path;
}

TEST(ShellSchemes, IpcCommandNames) {
    // The leading slash is dropped and percent escapes are decoded. %3A becomes a colon and %7C a
    // pipe.
    EXPECT_EQ(shell::ipc_command("/start_video_recording"), "start_video_recording");
    EXPECT_EQ(shell::ipc_command("/plugin%3Awindow%7Cset_size"), "plugin:window|set_size");
    // A malformed escape leaves the whole name undecoded rather than half decoded.
    EXPECT_EQ(shell::ipc_command("/bad%zzescape%4"), "bad%zzescape%4");
}

// The tree holds recordings/a, a secret folder, and a link inside recordings that points at
// secret. Resolution must happen first, so that ".." steps and the link show their real place
// outside recordings.
TEST(ShellSchemes, AssetPathsAreCanonicalBeforeTheScopeSeesThem) {
    testing_media::TempDir temp;
    // The temporary path is made canonical so the expected strings match even when the temporary
    // folder itself sits behind a link.
    const fs::path root = fs::canonical(temp.path());
    fs::create_directories(root / "data/recordings/a");
    fs::create_directories(root / "secret");
    // A request through this link must resolve into secret, not stay under recordings.
    fs::create_symlink(root / "secret", root / "data/recordings/link");
    const std::string rec = (root / "data/recordings").string();
    struct Case {
        std::string request;
        std::string canonical;
    };
    const Case cases[] = {
        // The front end encodes the whole path into one component.
        {"/" + std::string("%2F") + rec.substr(1) + "%2Fa%2Fmovie.mp4", rec + "/a/movie.mp4"},
        {rec + "/a/movie%20one.mp4", rec + "/a/movie one.mp4"},
        {rec + "/../../x", (root / "x").string()},
        {rec + "/a/../../../secret/k", (root / "secret/k").string()},
        {rec + "/link/token", (root / "secret/token").string()},
        {rec + "/./a//b", rec + "/a/b"},
    };
    for (auto& c : cases) {
        auto got = shell::canonical_asset_path(c.request);
        ASSERT_TRUE(got) << c.request << ": " << got.error();
        EXPECT_EQ(*got, c.canonical) << c.request;
    }
    // A bare root and an encoded NUL byte both fail to resolve.
    EXPECT_FALSE(shell::canonical_asset_path("/"));
    EXPECT_FALSE(shell::canonical_asset_path("/a%00b"));
}

TEST(ShellSchemes, ContentTypes) {
    // Extensions match in any letter case: MP4 is video/mp4.
    EXPECT_EQ(shell::content_type_for("/x/movie.MP4"), "video/mp4");
    EXPECT_EQ(shell::content_type_for("/x/shot.webp"), "image/webp");
    EXPECT_EQ(shell::content_type_for("/x/audio.m4a"), "audio/mp4");
    // A path without an extension gets the generic binary type.
    EXPECT_EQ(shell::content_type_for("/x/noext"), "application/octet-stream");
}

TEST(ShellPaths, Arithmetic) {
    // ".." in a later segment removes the segment before it, and the trailing slash of "b/" does
    // not double the separator.
    EXPECT_EQ(shell::join_paths({"/a", "b/", "../c", "d.txt"}).value_or("?"), "/a/c/d.txt");
    EXPECT_EQ(shell::normalize_path("/a/./b/../c/").value_or("?"), "/a/c");
    EXPECT_EQ(shell::path_basename("/a/b/movie.mp4").value_or("?"), "movie.mp4");
    // A trailing slash is ignored, so the last real component is the name.
    EXPECT_EQ(shell::path_basename("/a/b/").value_or("?"), "b");
    EXPECT_EQ(shell::path_dirname("/a/b/movie.mp4").value_or("?"), "/a/b");
    EXPECT_EQ(shell::path_extname("/a/movie.mp4").value_or("?"), "mp4");
    // A name with no extension and the root's basename give no value rather than an empty string.
    EXPECT_FALSE(shell::path_extname("/a/movie"));
    EXPECT_FALSE(shell::path_basename("/"));
}

// All three XDG variables are set so the results do not depend on the machine. appData and
// appConfig append the full identifier and then the optional sub-path. appLog lives under the
// state folder with a shorter name. An unknown kind is an error naming it.
TEST(ShellPaths, FoldersFollowXdgAndTheIdentifier) {
    testing_support::ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    testing_support::ScopedEnv state("XDG_STATE_HOME", "/xdg/state");
    const std::string id = "com.tarnwick.mivor";
    EXPECT_EQ(shell::resolve_directory("appData", id, "").value_or("?"), "/xdg/data/com.tarnwick.mivor");
    EXPECT_EQ(shell::resolve_directory("appData", id, "recordings").value_or("?"),
              "/xdg/data/com.tarnwick.mivor/recordings");
    EXPECT_EQ(shell::resolve_directory("appConfig", id, "").value_or("?"), "/xdg/config/com.tarnwick.mivor");
    EXPECT_EQ(shell::resolve_directory("appLog", id, "").value_or("?"), "/xdg/state/mivor");
    auto unknown = shell::resolve_directory("nowhere", id, "");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown path: nowhere");
}

}  // namespace
