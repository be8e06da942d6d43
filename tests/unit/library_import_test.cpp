// Import into the library: only a file the import dialog answered is copied in, once, as a
// regular file; the copy's length is read from the movie itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/json/write.h"
#include "base/private_dir.h"
#include "commands/library_import.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_media::TempDir;

// The value must hold a JSON object, because object() is dereferenced without a check. Every
// caller also dereferences the result, so each key a test asks for has to be present in the reply.
const base::json::Value* member(const base::json::Value& v, std::string_view key) {
    return base::json::find(*v.object(), key);
}

// The same path is tried three times: before any grant, after one grant, and again after that
// grant was used.
TEST(LibraryImport, CopiesOnlyAFileTheDialogAnsweredAndOnlyOnce) {
    TempDir dir;
    const fs::path outside = dir / "Documents/notes.md";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "# notes\n";
    const fs::path recordings = dir / "recordings";

    // With no grant the refusal names the full path. The recordings folder is not even created, so
    // the check comes before any copying.
    EXPECT_EQ(commands::import_picked_file(outside.string(), recordings).error(),
              "import_picked_file: " + outside.string() + " was not chosen in the import dialog");
    EXPECT_FALSE(fs::exists(recordings));

    commands::grant_import(outside.string());
    // The grant is made on the exact path string that the import is then called with.
    auto imported = commands::import_picked_file(outside.string(), recordings);
    ASSERT_TRUE(imported) << imported.error();
    const std::string copy = *member(*imported, "path")->string();
    EXPECT_EQ(fs::path(copy).parent_path(), recordings);
    // Only the prefix and the original name at the end are checked. What the import puts between
    // them is left open.
    EXPECT_TRUE(fs::path(copy).filename().string().starts_with("imported-"));
    EXPECT_TRUE(fs::path(copy).filename().string().ends_with("-notes.md"));
    // The reported size is the copy's byte count: "# notes\n" is '#', ' ', five letters and '\n',
    // which makes 8.
    EXPECT_EQ(base::json::to_compact(*member(*imported, "size_bytes")), "8");
    EXPECT_TRUE(member(*imported, "duration_ms")->is_null()) << "text has no duration";
    // Masking with perms::all compares only the permission bits. The copy must come out as exactly
    // 0600, whatever the source's mode was.
    EXPECT_EQ((fs::status(copy).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(outside)) << "the user's file stays where it was";

    // The successful import used up the grant, so a second import of the same path fails.
    EXPECT_FALSE(commands::import_picked_file(outside.string(), recordings)) << "a grant is used once";
}

TEST(LibraryImport, RefusesLinksAndSpecialFilesEvenWhenGranted) {
    TempDir dir;
    std::ofstream(dir / "secret") << "x";
    // The link points at a regular file, so the refusal has to come from the link itself and not
    // from what it points to.
    fs::create_symlink(dir / "secret", dir / "link.mov");
    // The FIFO and the directory below are the two non-regular kinds; both carry a movie name so
    // that only their type can get them refused.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.mov");
    for (const char* name : {"link.mov", "pipe.mov", "folder.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        commands::grant_import(path);
        auto refused = commands::import_picked_file(path, dir / "recordings");
        ASSERT_FALSE(refused);
        // Either failure point counts: opening the path, or the check that it is a regular file.
        // The test does not fix which one refuses each kind.
        EXPECT_TRUE(refused.error().starts_with("open " + path) || refused.error() == path + " is not a file")
            << refused.error();
    }
    // None of the three refusals may leave a recordings folder behind.
    EXPECT_FALSE(fs::exists(dir / "recordings")) << "nothing was copied";
}

TEST(LibraryImport, AMovieComesInWithItsOwnDuration) {
    TempDir dir;
    const fs::path movie = dir / "clip.mov";
    ASSERT_TRUE(testing_media::make_fixture(movie, {.seconds = 1.5}));
    commands::grant_import(movie.string());
    auto imported = commands::import_picked_file(movie.string(), dir / "recordings");
    ASSERT_TRUE(imported) << imported.error();
    // The duration is read back through its compact JSON text. A 1.5 s fixture should give 1500
    // ms, within 100 ms.
    const double ms = std::stod(base::json::to_compact(*member(*imported, "duration_ms")));
    EXPECT_NEAR(ms, 1500, 100);
    // The sizes must be equal, so the movie is copied whole and not re-encoded.
    EXPECT_EQ(fs::file_size(*member(*imported, "path")->string()), fs::file_size(movie));
}

// A file named as a movie or sound that holds none (a download cut off, bytes renamed) is refused
// with words for the user and never lands in the library; a file of another kind comes in as it is.
TEST(LibraryImport, RefusesAMovieOrSoundThatDoesNotPlay) {
    TempDir dir;
    std::string noise(30000, '\0');
    // A fixed arithmetic pattern, so every run feeds the same bytes.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    ASSERT_TRUE(testing_media::make_fixture(dir / "whole.mov", {.seconds = 1}));
    std::ifstream whole(dir / "whole.mov", std::ios::binary);
    // The whole fixture is read, but only its first 64 bytes are used below, as a movie cut off
    // near its start.
    const std::string movie_head(std::istreambuf_iterator<char>(whole), {});
    const struct {
        const char* name;
        std::string bytes;
    } unplayable[] = {
        {"noise.mov", noise},
        {"NOISE.MP4", noise},
        {"letter.mp3", "Dear Sir,\n"},
        {"empty.webm", ""},
        {"cut.m4a", movie_head.substr(0, 64)},
    };
    const fs::path recordings = dir / "recordings";
    for (const auto& file : unplayable) {
        SCOPED_TRACE(file.name);
        const fs::path path = dir / file.name;
        std::ofstream(path, std::ios::binary) << file.bytes;
        commands::grant_import(path.string());
        auto refused = commands::import_picked_file(path.string(), recordings);
        ASSERT_FALSE(refused);
        // The message gives the bare file name and not the full path.
        EXPECT_EQ(refused.error(),
                  std::string("Mivor can’t read ") + file.name + " as a movie or sound, so it was not imported.");
        EXPECT_TRUE(fs::exists(path)) << "the user's file stays where it was";
    }
    // Either outcome passes: the folder was never made, or it was made and left empty.
    EXPECT_TRUE(!fs::exists(recordings) || fs::is_empty(recordings)) << "nothing was copied";

    // The same noise under a picture name is accepted. The playability check applies only to movie
    // and sound names, and such a file gets a null duration.
    std::ofstream(dir / "picture.png", std::ios::binary) << noise;
    commands::grant_import((dir / "picture.png").string());
    auto picture = commands::import_picked_file((dir / "picture.png").string(), recordings);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_TRUE(member(*picture, "duration_ms")->is_null());
}

// The library reads how long a recording plays from the file itself, never from the clock.
TEST(MediaDuration, ReadsTheRecordingsOwnLengthInsideTheRecordingsFolderOnly) {
    TempDir dir;
    // The data home is pointed into the temp dir, so the recordings folder the code resolves is
    // the one built on the next line.
    testing_support::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    const fs::path recordings = dir / "data/com.tarnwick.mivor/recordings";
    fs::create_directories(recordings);
    ASSERT_TRUE(testing_media::make_fixture(recordings / "mivor-1.mov", {.seconds = 2.5}));
    std::ofstream(recordings / "notes.txt") << "text";
    ASSERT_TRUE(testing_media::make_fixture(dir / "outside.mov", {.seconds = 1}));

    auto movie = commands::media_duration((recordings / "mivor-1.mov").string());
    ASSERT_TRUE(movie) << movie.error();
    EXPECT_NEAR(std::stod(base::json::to_compact(*member(*movie, "duration_ms"))), 2500, 100);
    auto text = commands::media_duration((recordings / "notes.txt").string());
    ASSERT_TRUE(text) << text.error();
    // A non-media file inside the folder is not an error; it answers with a null duration.
    EXPECT_EQ(base::json::to_compact(*text), R"({"duration_ms":null})");
    const std::string outside = (dir / "outside.mov").string();
    // Outside the folder the error is identical whether the file exists, is missing, or sits in a
    // missing folder, so no stat result leaks.
    EXPECT_EQ(commands::media_duration(outside).error(), "stat " + outside + ": outside the folders mivor may read");
    // Whether a path outside exists is not told.
    for (const std::string absent : {(dir / "none.mov").string(), (dir / "no-folder/none.mov").string()})
        EXPECT_EQ(commands::media_duration(absent).error(), "stat " + absent + ": outside the folders mivor may read");
    const std::string missing = (recordings / "gone.mov").string();
    // Inside the folder a missing file gets the system's own stat error.
    EXPECT_TRUE(commands::media_duration(missing).error().starts_with("stat " + missing + ": No such file"));
}

// "Play" hands a recording to the desktop's default application for its type, the path one
// argument of its own; what is not a movie, sound or picture, or lies outside, is never opened.
TEST(OpenRecording, PlaysARecordingInTheDefaultPlayerAndOpensNothingElse) {
    TempDir dir;
    testing_support::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    // The config home is redirected too, so the desktop entry and the mimeapps.list written below
    // are the ones used to look up the default player.
    testing_support::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    const fs::path recordings = dir / "data/com.tarnwick.mivor/recordings";
    fs::create_directories(recordings);
    fs::create_directories(dir / "data/applications");
    fs::create_directories(dir / "config");
    // A player that writes down what it was asked to play.
    const fs::path played = dir / "played.txt";
    const fs::path player = dir / "player.sh";
    // The script writes its first argument to a .part file and then renames it. The polling below
    // therefore only ever sees the complete argument.
    std::ofstream(player) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << played.string() << ".part' && mv '"
                          << played.string() << ".part' '" << played.string() << "'\n";
    fs::permissions(player, fs::perms::owner_all);
    std::ofstream(dir / "data/applications/test-player.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test player\nExec=" << player.string()
        << " %f\nMimeType=video/quicktime;\n";
    std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\nvideo/quicktime=test-player.desktop\n";

    // The space in the name checks that the path reaches the player as one argument.
    const fs::path movie = recordings / "mivor 1.mov";
    ASSERT_TRUE(testing_media::make_fixture(movie, {.seconds = 0.5}));
    auto opened = commands::open_recording(movie.string());
    ASSERT_TRUE(opened) << opened.error();
    // Polls at most 100 times, 100 ms apart, so the player has up to 10 s to start.
    for (int i = 0; i < 100 && !fs::exists(played); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(played);
    const std::string argument((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(argument, movie.string()) << "the path reaches the player whole, spaces and all";

    // An executable script inside the recordings folder is still refused, because its content is
    // not media.
    std::ofstream(recordings / "run.sh") << "#!/bin/sh\ntouch " << (dir / "ran").string() << "\n";
    fs::permissions(recordings / "run.sh", fs::perms::owner_all);
    EXPECT_EQ(commands::open_recording((recordings / "run.sh").string()).error(),
              (recordings / "run.sh").string() + " is not a movie, sound or picture");
    // Judged by content, never by name: a page's HTML named like a movie, a picture with a script.
    std::ofstream(recordings / "page.mov") << "<html><script>fetch('http://127.0.0.1/')</script></html>";
    std::ofstream(recordings / "evil.svg") << "<svg xmlns='http://www.w3.org/2000/svg'><script>1</script></svg>";
    std::ofstream(recordings / "list.m3u") << "#EXTM3U\nhttp://127.0.0.1/a.mp3\n";
    for (const char* name : {"page.mov", "evil.svg", "list.m3u"})
        EXPECT_EQ(commands::open_recording((recordings / name).string()).error(),
                  (recordings / name).string() + " is not a movie, sound or picture");
    // The staging folder the pages write into is not the recordings folder.
    auto staging = base::private_dir_path();
    ASSERT_TRUE(staging);
    // The process id keeps parallel test runs from sharing one staged file.
    const fs::path staged = *staging / ("mivor-open-test-" + std::to_string(::getpid()) + ".mov");
    ASSERT_TRUE(testing_media::make_fixture(staged, {.seconds = 0.5}));
    EXPECT_EQ(commands::open_recording(staged.string()).error(), staged.string() + " is not in the recordings folder");
    // The staged file sits outside the temp dir, so it is removed by hand.
    fs::remove(staged);
    ASSERT_TRUE(testing_media::make_fixture(dir / "outside.mov", {.seconds = 0.5}));
    EXPECT_EQ(commands::open_recording((dir / "outside.mov").string()).error(),
              "stat " + (dir / "outside.mov").string() + ": outside the folders mivor may read");
    // The pause gives any wrongly launched script time to create "ran" before its absence is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

}  // namespace
