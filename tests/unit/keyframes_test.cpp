// Keyframes: the time and size rules, and frames taken out of real movies
// (rotation applied) and encoded as WebP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "base/files.h"
#include "base/json/write.h"
#include "commands/recording_post_processing.h"
#include "platform/image/raster.h"
#include "platform/media/frame_grabber.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "video/keyframes/keyframes.h"

namespace {

using namespace testing_media;
using platform::image::Size;
namespace kf = video::keyframes;

TEST(KeyframeTimes, EvenlySpacedBetweenFourAndSixty) {
    struct Case {
        double duration;
        std::vector<double> times;  // empty with `count` set: only the count is checked
        size_t count;
    };
    const Case cases[] = {
        {2.0, {}, 0},
        {NAN, {}, 0},
        {INFINITY, {}, 0},
        {2.1, {0.42, 0.84, 1.26, 1.68}, 4},
        {30, {5, 10, 15, 20, 25}, 5},
        {33, {}, 6},    // 5.5 rounds away from zero
        {369, {}, 60},  // 61.5 rounds to 62, lowered to 60
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        const auto times = kf::evenly_spaced_times(c.duration);
        ASSERT_EQ(times.size(), c.count);
        for (size_t i = 0; i < c.times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-9);
    }
    EXPECT_DOUBLE_EQ(kf::evenly_spaced_times(369).back(), 369.0 * 60 / 61);
}

TEST(KeyframeTimes, FramesFitIn1280) {
    struct Case {
        Size in, out;
    };
    const Case cases[] = {{{1920, 1080}, {1280, 720}}, {{1080, 1920}, {720, 1280}}, {{1280, 800}, {1280, 800}},
                          {{2560, 1600}, {1280, 800}}, {{5000, 10}, {1280, 3}}, {{640, 360}, {640, 360}}};
    for (const auto& c : cases) EXPECT_EQ(kf::keyframe_size(c.in), c.out) << c.in.width << "x" << c.in.height;
}

Size decoded_size(const std::vector<uint8_t>& webp) {
    EXPECT_GE(webp.size(), 12u);
    EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");
    auto image = platform::image::decode_image(webp);
    EXPECT_TRUE(image) << image.error();
    return image ? Size{image->width, image->height} : Size{};
}

class KeyframesOfAMovie : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        ASSERT_TRUE(make_fixture(*dir_ / "ten.mov", {.seconds = 10, .fps = 10, .key_interval = 20}));
    }
    static void TearDownTestSuite() { delete dir_; }
    static TempDir* dir_;
};
TempDir* KeyframesOfAMovie::dir_ = nullptr;

TEST_F(KeyframesOfAMovie, SkippedTimesLeaveGapsInTheIndices) {
    auto frames = kf::extract_at_times(*dir_ / "ten.mov", {-1, 1, 2.07, NAN, 10, 11, 9.9});
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_EQ(frames->size(), 3u);
    EXPECT_EQ((*frames)[0].index, 1u);
    EXPECT_EQ((*frames)[1].index, 2u);
    EXPECT_EQ((*frames)[2].index, 6u);
    EXPECT_DOUBLE_EQ((*frames)[0].t_seconds, 1.0);
    EXPECT_DOUBLE_EQ((*frames)[1].t_seconds, 2.0) << "the picture on screen then, not the nearest";
    EXPECT_DOUBLE_EQ((*frames)[2].t_seconds, 9.9);
    EXPECT_EQ(decoded_size((*frames)[0].bytes), (Size{320, 240}));
}

// A still screen's movie has a picture about once a second: every time asked for answers the
// picture on screen then, however long ago it came.
TEST(KeyframesOfAStillMovie, EveryTimeAnswersThePictureOnScreen) {
    TempDir dir;
    ASSERT_TRUE(make_fixture(dir / "still.mov", {.seconds = 10, .fps = 1, .key_interval = 2}));
    std::vector<double> times;
    for (double t = 0; t < 10; t += 0.5) times.push_back(t);
    auto frames = kf::extract_at_times(dir / "still.mov", times);
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_EQ(frames->size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ((*frames)[i].index, i);
        EXPECT_DOUBLE_EQ((*frames)[i].t_seconds, std::floor(times[i])) << "asked for " << times[i];
    }
}

// The answer file holds what the page reads: one JSON array, each frame's bytes as numbers, equal
// to the frames made in memory.
TEST_F(KeyframesOfAMovie, EvenlySpacedAndAsTheFrontEndReadsThem) {
    const std::string movie = (*dir_ / "ten.mov").string();
    auto file = commands::extract_keyframes(movie);
    ASSERT_TRUE(file) << file.error();
    std::string text;
    ASSERT_EQ(::lseek(file->get(), 0, SEEK_SET), 0);
    ASSERT_TRUE(base::read_up_to(file->get(), UINT64_MAX, text));
    EXPECT_EQ(text.substr(0, 41), R"([{"idx":0,"t_seconds":2.0,"bytes":[82,73,)");
    auto frames = kf::extract(movie);
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_EQ(frames->size(), 4u);  // 10 / 6 rounds to 2, raised to 4
    base::json::Array expected;
    for (const auto& frame : *frames) {
        base::json::Array bytes(frame.bytes.begin(), frame.bytes.end());
        expected.push_back(base::json::Object{{"idx", frame.index}, {"t_seconds", frame.t_seconds}, {"bytes", bytes}});
    }
    EXPECT_TRUE(text == base::json::to_compact(expected)) << "the answer file differs from the frames";

    auto none = commands::extract_keyframes_at_times(movie, {});
    ASSERT_TRUE(none);
    text.clear();
    ASSERT_EQ(::lseek(none->get(), 0, SEEK_SET), 0);
    ASSERT_TRUE(base::read_up_to(none->get(), UINT64_MAX, text));
    EXPECT_EQ(text, "[]");
}

TEST(KeyframesOfMovies, ShortMoviesHaveNoneAndLargeOnesAreScaled) {
    TempDir dir;
    ASSERT_TRUE(make_fixture(dir / "short.mov", {.seconds = 2, .fps = 10}));
    ASSERT_TRUE(make_fixture(dir / "wide.mov", {.seconds = 2.5, .width = 1920, .height = 1080, .fps = 5}));
    auto short_movie = kf::extract_at_times(dir / "short.mov", {0.5, 1});
    ASSERT_TRUE(short_movie);
    EXPECT_TRUE(short_movie->empty()) << "2 s or less has no keyframes";

    auto wide = kf::extract_at_times(dir / "wide.mov", {1});
    ASSERT_TRUE(wide && wide->size() == 1);
    EXPECT_EQ(decoded_size((*wide)[0].bytes), (Size{1280, 720}));

    EXPECT_EQ(kf::extract(std::string("\xff.mov")).error(), "video path is not valid UTF-8");
}

// Mean absolute difference of two pictures of one size, per channel value.
double difference(const platform::image::RgbaImage& a, const platform::image::RgbaImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return sum / double(a.rgba.size());
}

TEST(MovieFrameGrabber, ShowsFramesTurnedAsAViewerDoes) {
    TempDir dir;
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto movie = dir / ("turned-" + std::to_string(rotation) + ".mov");
        ASSERT_TRUE(make_fixture(movie, {.seconds = 0.5, .width = 320, .height = 240, .rotation = rotation}));
        auto grabber = platform::media::open_frame_grabber(movie);
        ASSERT_TRUE(grabber) << grabber.error();
        auto frame = (*grabber)->frame_at(0);
        ASSERT_TRUE(frame && *frame);
        auto expected = first_picture(movie);
        ASSERT_TRUE(expected) << expected.error();
        const auto& picture = (*frame)->picture;
        ASSERT_EQ(Size(picture.width, picture.height), Size(expected->width, expected->height));
        EXPECT_LT(difference(picture, *expected), 3.0);
    }
}

// Bytes this process has read so far (all files, from /proc/self/io).
uint64_t bytes_read() {
    auto io = base::read_file("/proc/self/io");
    if (!io) return 0;
    const auto at = io->find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io->substr(at + 7));
}

TEST(MovieFrameGrabber, DecodesFromTheKeyFrameBeforeTheTimeHoweverWideTheTolerance) {
    TempDir dir;
    const auto movie = dir / "long.mov";
    // Five minutes, a key frame every second.
    ASSERT_TRUE(make_fixture(movie, {.seconds = 300, .width = 320, .height = 240, .fps = 5, .key_interval = 5}));
    const uint64_t size = std::filesystem::file_size(movie);
    // The poster helper's use: any frame will do, the nearest to a tenth in is best.
    auto grabber = platform::media::open_frame_grabber(movie, 300);
    ASSERT_TRUE(grabber) << grabber.error();
    const uint64_t before = bytes_read();
    auto frame = (*grabber)->frame_at(30.05);
    const uint64_t read = bytes_read() - before;
    ASSERT_TRUE(frame && *frame);
    EXPECT_DOUBLE_EQ((*frame)->seconds, 30.0);
    // From the start to 30 s would read a tenth of the file.
    EXPECT_LT(read, size / 50) << "read " << read << " of " << size << " bytes";
    // Past the end, the last frame is the nearest.
    auto last = (*grabber)->frame_at(400);
    ASSERT_TRUE(last && *last);
    EXPECT_NEAR((*last)->seconds, 299.8, 0.001);
}

}  // namespace
