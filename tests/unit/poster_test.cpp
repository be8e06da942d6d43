// Posters: the thumbnail helper on a real movie, fake tools for every way a
// child can misbehave, and the scaling rule; the work folder never stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "base/helper_programs.h"
#include "base/private_dir.h"
#include "base/process.h"
#include "base/json/write.h"
#include "commands/recording_post_processing.h"
#include "dispatch/row.h"
#include "platform/image/raster.h"
#include "support/fake_clock.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/poster_macos/poster.h"

namespace {

using namespace testing_media;
using platform::image::Size;
using video::poster_macos::PosterSettings;

// The bytes follow i*7 modulo 256, so the image is not a single flat colour. The encoding result
// is taken as successful without a check.
std::vector<uint8_t> png_of(uint32_t width, uint32_t height) {
    platform::image::RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = uint8_t(i * 7);
    return *platform::image::encode_png(image);
}

// After the decode error is reported, an empty Size is returned so that the size comparison fails
// instead of reading a missing image.
Size size_of(const std::vector<uint8_t>& png) {
    auto image = platform::image::decode_image(png);
    EXPECT_TRUE(image) << image.error();
    return image ? Size{image->width, image->height} : Size{};
}

bool empty_folder(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

// When neither side exceeds maxDim, the input bytes come back unchanged. Otherwise the longer side
// is scaled to maxDim and the aspect ratio is kept: 512×288 at 256 becomes 256×144, and 100×400 at
// 200 becomes 50×200.
TEST(ResizePng, ScalesOnlyWhatIsTooLarge) {
    const auto thumb = png_of(512, 288);
    auto same = video::poster_macos::resize_png(thumb, 512);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, thumb) << "the thumbnail's own bytes";
    auto half = video::poster_macos::resize_png(thumb, 256);
    ASSERT_TRUE(half);
    EXPECT_EQ(size_of(*half), (Size{256, 144}));
    // Bytes 1 to 3 of every PNG file spell "PNG", so this shows the output was re-encoded as PNG.
    EXPECT_EQ(std::string(half->begin() + 1, half->begin() + 4), "PNG");
    auto tall = video::poster_macos::resize_png(png_of(100, 400), 200);
    ASSERT_TRUE(tall);
    EXPECT_EQ(size_of(*tall), (Size{50, 200}));

    const std::vector<uint8_t> garbage{'n', 'o', 'p', 'e'};
    EXPECT_EQ(video::poster_macos::resize_png(garbage, 10).error(),
              "decode thumb: the image format could not be determined");
    EXPECT_EQ(video::poster_macos::resize_png(thumb, 0).error(), "maxDim must be at least 1");
}

class Poster : public ::testing::Test {
protected:
    // A fake qlmanage: a shell script; $5 is the output folder, $6 the movie.
    std::filesystem::path tool(const std::string& body) {
        // Each script gets a new numbered file in dir_ and is made executable, so the cases never
        // overwrite a tool that was used earlier.
        const auto path = dir_ / ("tool-" + std::to_string(++tools_));
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    PosterSettings settings(const std::filesystem::path& tool_path) {
        return {.tool = tool_path, .temp_dir = work_.path()};
    }
    // The movie path is always dir_/movie.mov. Only some tests create that file; the fake tools
    // never read it.
    base::Result<std::optional<std::vector<uint8_t>>> poster(const PosterSettings& s, uint32_t max_dim = 256) {
        return commands::generate_video_poster((dir_ / "movie.mov").string(), max_dim, {.poster = s});
    }

    TempDir dir_;
    TempDir work_;  // the posters' temporary folder: empty after every poster
    int tools_ = 0;
};

TEST_F(Poster, TheHelperMakesAThumbnailOfARealMovie) {
    ASSERT_TRUE(make_fixture(dir_ / "movie.mov", {.seconds = 1, .width = 640, .height = 360}));
    // With no tool given, the settings fall back to the qlmanage helper. A 640×360 movie at 256
    // gives 256×144.
    auto png = poster({.temp_dir = work_.path()});  // the qlmanage helper beside the test program
    ASSERT_TRUE(png) << png.error();
    ASSERT_TRUE(*png);
    EXPECT_EQ(size_of(**png), (Size{256, 144}));
    EXPECT_TRUE(empty_folder(work_.path()));
}

TEST_F(Poster, FakeToolsAnswerAsTheyBehave) {
    const auto thumb = dir_ / "thumb.png";
    const auto bytes = png_of(512, 288);
    ASSERT_TRUE(base::write_file_atomic(thumb, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    struct Case {
        const char* name;
        std::string script;
        std::optional<Size> poster;
    };
    // A non-zero exit or a kill by a signal discards whatever was written. Only the movie's stem
    // plus ".png" is picked up, so "movie.mov.png" is ignored. About 4 MB written to stderr must
    // not stall the child before it copies the file.
    const Case cases[] = {
        {"writes", "cp " + thumb.string() + " \"$5/movie.png\"", Size{256, 144}},
        {"exits 1 after writing", "cp " + thumb.string() + " \"$5/movie.png\"; exit 1", std::nullopt},
        {"killed by a signal", "kill -9 $$", std::nullopt},
        {"writes nothing", "exit 0", std::nullopt},
        {"writes another name", "cp " + thumb.string() + " \"$5/movie.mov.png\"", std::nullopt},
        {"floods stderr", "head -c 4000000 /dev/zero >&2; cp " + thumb.string() + " \"$5/movie.png\"", Size{256, 144}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto png = poster(settings(tool(c.script)));
        // Every case succeeds; a missing poster is an empty optional, not an error.
        ASSERT_TRUE(png) << png.error();
        ASSERT_EQ(png->has_value(), c.poster.has_value());
        if (c.poster) {
            EXPECT_EQ(size_of(**png), *c.poster);
        }
        // The work folder is emptied after each case, whether or not the tool wrote anything.
        EXPECT_TRUE(empty_folder(work_.path()));
    }
}

TEST_F(Poster, AHangingToolIsKilledAtTheLimit) {
    // The fake clock and a sleeper that only counts naps let the 20-second limit pass without real
    // waiting. At least 19 naps shows that the helper polls between reads of the clock.
    SecondPerRead clock;
    struct NoSleep final : base::Sleeper {
        int naps = 0;
        void sleep(std::chrono::nanoseconds) override { ++naps; }
    } sleeper;
    const auto started = std::chrono::steady_clock::now();
    // exec replaces the shell with sleep, so killing the child stops the sleep itself.
    auto s = settings(tool("exec sleep 60"));
    s.clock = &clock;
    s.sleeper = &sleeper;
    auto png = poster(s);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error(), "qlmanage timed out after 20s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the child was killed";
    EXPECT_GE(sleeper.naps, 19);
    EXPECT_TRUE(empty_folder(work_.path()));
}

TEST_F(Poster, TheToolGetsItsOptionsAndAnAbsoluteMoviePath) {
    const auto args = dir_ / "args.txt";
    // The script writes each argument on its own line and then, on a last line, the permission
    // bits of the output folder ($5).
    auto s = settings(tool("printf '%s\\n' \"$@\" > " + args.string() + "; stat -c %a \"$5\" >> " + args.string()));
    const auto cwd = std::filesystem::current_path();
    // The relative name "-rf.mov" resolves inside dir_. The tool must receive the absolute path so
    // that a name starting with a dash cannot be read as an option.
    std::filesystem::current_path(dir_.path());
    auto png = video::poster_macos::generate_poster("-rf.mov", 300, s);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(png);
    // The script writes no thumbnail, so the call succeeds with no poster.
    EXPECT_FALSE(*png);
    auto written = base::read_file(args);
    ASSERT_TRUE(written);
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = written->find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(written->substr(at, next - at));
    // The seven lines are the six arguments followed by the folder's mode.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"-t", "-s", "300", "-o"}));
    EXPECT_EQ(std::filesystem::path(lines[4]).parent_path(), work_.path());
    // The output folder is a fresh "mivor-thumb-" folder inside the work folder.
    EXPECT_EQ(std::filesystem::path(lines[4]).filename().string().rfind("mivor-thumb-", 0), 0u);
    EXPECT_EQ(lines[5], (dir_ / "-rf.mov").string());
    EXPECT_EQ(lines[6], "700") << "a private work folder";
}

TEST_F(Poster, FailuresBeforeTheToolRuns) {
    // Every failure here happens before the tool can write anything, and each one carries its own
    // error text.
    EXPECT_EQ(poster(settings("/nonexistent/qlmanage")).error(),
              "spawn qlmanage: No such file or directory (os error 2)");
    EXPECT_EQ(poster(settings(tool("exit 0")), 0).error(), "maxDim must be at least 1");
    // The name starts with byte 0xff, which cannot begin a UTF-8 sequence, so the path is refused
    // before the tool runs.
    EXPECT_EQ(video::poster_macos::generate_poster(std::string("\xff.mov"), 10, settings(tool("exit 0"))).error(),
              "src path is not valid UTF-8");
    auto no_temp = settings(tool("exit 0"));
    // A folder cannot be made under /proc/none, so the error starts with "mkdir temp: ".
    no_temp.temp_dir = "/proc/none";
    EXPECT_EQ(poster(no_temp).error().rfind("mkdir temp: ", 0), 0u);
    EXPECT_TRUE(empty_folder(work_.path()));
    // No poster reaches the page as null.
    EXPECT_EQ(base::json::to_compact(dispatch::answer_detail::to_value(std::optional<std::vector<uint8_t>>{})), "null");
}

// The work folder lives in the program's private folder: here the one made in the temporary
// folder, since there is no runtime folder.
TEST_F(Poster, AnUnusableTemporaryFolderIsAnErrorNotACrash) {
    ASSERT_TRUE(make_fixture(dir_ / "movie.mov", {.seconds = 1, .width = 320, .height = 240}));
    std::ofstream(dir_ / "a-file") << "not a folder";
    testing_support::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    {
        // Every command's settings are made with the variable set, not only the poster's.
        testing_support::ScopedEnv tmpdir("TMPDIR", (dir_ / "a-file").string());
        // The environment is built while TMPDIR points at a regular file, so its settings take
        // that path and making the work folder fails.
        const commands::PostProcessingEnv env;
        auto png = commands::generate_video_poster((dir_ / "movie.mov").string(), 64, env);
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error().rfind("mkdir temp: ", 0), 0u) << png.error();
    }
    {
        // A missing folder is made, as the work folder's parents are; the private folder made
        // in it is 0700 and holds nothing once the poster is made.
        const auto missing = dir_ / "gone" / "tmp";
        testing_support::ScopedEnv tmpdir("TMPDIR", missing.string());
        // Without an environment argument, the default one is built during the call while TMPDIR
        // names the missing folder.
        auto png = commands::generate_video_poster((dir_ / "movie.mov").string(), 64);
        ASSERT_TRUE(png) << png.error();
        EXPECT_TRUE(*png);
        auto own = base::private_dir_path();
        ASSERT_TRUE(own) << own.error();
        EXPECT_EQ(own->parent_path(), missing);
        EXPECT_TRUE(empty_folder(*own));
        struct stat info {};
        ASSERT_EQ(::stat(own->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Removing the private folders that were made leaves the TMPDIR folder itself empty.
        base::remove_private_dirs_made();
        EXPECT_TRUE(empty_folder(missing));
    }
}

TEST_F(Poster, TheHelperRefusesSizesOutOfRange) {
    ASSERT_TRUE(make_fixture(dir_ / "movie.mov", {.seconds = 1, .width = 320, .height = 240}));
    // The helper is run directly. A size must be plain decimal from 1 to 4294967295, with no sign,
    // space or suffix. A refused size exits with status 2, prints the range message and writes
    // nothing.
    for (const char* size : {"0", "-5", "+5", " 5", "5px", "4294967296", "99999999999999999999", ""}) {
        SCOPED_TRACE(size);
        auto ran = base::run({.program = base::helper_program("qlmanage").string(),
                              .args = {"-t", "-s", size, "-o", work_.path().string(), (dir_ / "movie.mov").string()}});
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_EQ(ran->status_text(), "exit status: 2");
        EXPECT_NE(ran->stderr_bytes.find("-s needs a whole number from 1 to 4294967295"), std::string::npos)
            << ran->stderr_bytes;
        EXPECT_TRUE(empty_folder(work_.path()));
    }
    // The largest value is accepted. The 320×240 movie is within that size, so the thumbnail keeps
    // 320×240.
    auto largest = base::run({.program = base::helper_program("qlmanage").string(),
                              .args = {"-t", "-s", "4294967295", "-o", work_.path().string(),
                                       (dir_ / "movie.mov").string()}});
    ASSERT_TRUE(largest);
    EXPECT_TRUE(largest->success()) << largest->stderr_bytes;
    auto thumb = base::read_file(work_ / "movie.png");
    ASSERT_TRUE(thumb) << "the whole 32-bit range is a size";
    EXPECT_EQ(size_of(std::vector<uint8_t>(thumb->begin(), thumb->end())), (Size{320, 240}));
}

}  // namespace
