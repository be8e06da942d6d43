// Every media entry point opens a path as a local file, whatever the name
// looks like: a relative "a:b.mov" is no protocol, and a relative folder
// named like a URL never reaches the loopback server it names. A file that
// names other files (a concat list, a playlist) opens none of them, and a
// FIFO is refused at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/media/export_session.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/movie_probe.h"
#include "platform/media/pcm_reader.h"
#include "platform/media/remux.h"
#include "base/completion.h"
#include "support/loopback_server.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace testing_media;
namespace media = platform::media;

// Runs the test body in a folder of its own, so that relative paths resolve there.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

media::ExportStatus export_to(const std::filesystem::path& source, const std::filesystem::path& destination,
                              media::ExportPreset preset, bool may_fail = false) {
    auto session = media::make_export_session(
        {.source = source, .destination = destination, .preset = preset, .optimize_for_network = true});
    if (!session) return media::ExportStatus::Unknown;
    auto done = std::make_shared<base::Completion>();
    session->start(base::signaller(done));
    base::wait_in_slices(*done);
    if (session->error_description() && !may_fail) ADD_FAILURE() << *session->error_description();
    return session->status();
}

TEST(MediaLocalPaths, NamesThatLookLikeProtocolsAreLocalFiles) {
    testing_support::LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    InFolder here(dir.path());
    ASSERT_TRUE(make_fixture("source.mov", {.seconds = 1, .audio = {sine(1000, 0.2)}}));
    // "http://127.0.0.1:PORT/m.mov" read as a path: the folders "http:" and "127.0.0.1:PORT".
    const std::string url_folder = "http://" + server.host();
    std::filesystem::create_directories(url_folder);
    for (const std::string& movie : {url_folder + "/m.mov", std::string("a:b.mov")}) {
        SCOPED_TRACE(movie);
        std::filesystem::copy_file("source.mov", movie, std::filesystem::copy_options::overwrite_existing);
        const std::string folder = std::filesystem::path(movie).parent_path().string();
        const auto beside = [&](const std::string& name) { return folder.empty() ? name : folder + "/" + name; };

        auto durations = media::probe_durations(movie);
        EXPECT_EQ(server.connections(), 0) << "the probe went over the network";
        ASSERT_TRUE(durations) << durations.error();
        EXPECT_NEAR(durations->movie_seconds, 1.0, 0.05);

        auto grabber = media::open_frame_grabber(movie);
        ASSERT_TRUE(grabber) << grabber.error();
        auto frame = (*grabber)->frame_at(0.5);
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_TRUE(*frame);

        auto reader = media::open_pcm_reader(movie);
        ASSERT_TRUE(reader) << reader.error();

        // The exports also reopen their output by name to put its index first.
        EXPECT_EQ(export_to(movie, beside("c:copy.mov"), media::ExportPreset::Passthrough),
                  media::ExportStatus::Completed);
        EXPECT_EQ(export_to(movie, beside("c:small.mp4"), media::ExportPreset::H264_1920x1080),
                  media::ExportStatus::Completed);
        EXPECT_EQ(export_to(beside("c:copy.mov"), beside("c:audio.m4a"), media::ExportPreset::AppleM4A),
                  media::ExportStatus::Completed);
        auto remuxed = media::remux_mixing_audio(movie, beside("c:remuxed.mov"));
        ASSERT_TRUE(remuxed) << remuxed.error();
        for (const char* written : {"c:copy.mov", "c:small.mp4", "c:audio.m4a", "c:remuxed.mov"})
            EXPECT_GT(std::filesystem::file_size(beside(written)), 0u) << written;
    }
    EXPECT_EQ(server.connections(), 0) << "a path went over the network";
}

TEST(MediaLocalPaths, ListsPlaylistsAndPipesOpenNothing) {
    testing_support::LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    ASSERT_TRUE(make_fixture(dir / "source.mov", {.seconds = 1, .audio = {sine(1000, 0.2)}}));
    std::ofstream(dir / "list.mov") << "ffconcat version 1.0\nfile 'source.mov'\n";
    std::ofstream(dir / "play.mov") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://" << server.host()
                                    << "/a.ts\n#EXT-X-ENDLIST\n";
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    for (const char* name : {"list.mov", "play.mov", "pipe.mov"}) {
        SCOPED_TRACE(name);
        const auto movie = dir / name;
        EXPECT_FALSE(media::probe_durations(movie));
        EXPECT_FALSE(media::open_frame_grabber(movie));
        EXPECT_FALSE(media::open_pcm_reader(movie));
        EXPECT_NE(export_to(movie, dir / "out.m4a", media::ExportPreset::AppleM4A, true),
                  media::ExportStatus::Completed);
    }
    EXPECT_EQ(server.connections(), 0) << "a playlist went over the network";
    // The movie itself still opens, through a descriptor's link as through its path.
    auto durations = media::probe_durations(dir / "source.mov");
    ASSERT_TRUE(durations) << durations.error();
    EXPECT_NEAR(durations->movie_seconds, 1.0, 0.05);
}

}  // namespace
