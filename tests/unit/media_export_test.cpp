// The export primitives on real movies made by ffmpeg: what ffprobe finds in
// what they write.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "support/media_files.h"
#include "support/media_fixtures.h"
#include "support/movie_checks.h"
#include "support/synthetic_media.h"
#include "support/temp_dir.h"
#include "base/completion.h"
#include "platform/media/movie_writer.h"
#include "video/fragmented_writer_macos/normalize.h"
#include "video/audio_repair_macos/makeup_gain.h"
#include "video/compress_macos/compress_to_mp4.h"
#include "video/extract_audio_macos/extract_to_m4a.h"
#include "video/segment_macos/export_passthrough.h"

namespace {

using namespace testing_media;
using video::TimeRange;

enum class Kind { Compress, Audio, Copy };

base::Status export_as(Kind kind, const std::filesystem::path& in, const std::filesystem::path& out,
                       std::optional<TimeRange> range = std::nullopt, std::optional<float> gain = std::nullopt) {
    switch (kind) {
        case Kind::Compress:
            EXPECT_FALSE(range) << "compression has no range";
            return video::compress_macos::compress_to_mp4_with_gain(in, out, gain.has_value(), {}, gain.value_or(1));
        case Kind::Audio:
            return video::extract_audio_macos::extract_to_m4a_range_with_gain(in, out, range, gain.has_value(),
                                                                              gain.value_or(1));
        case Kind::Copy: break;
    }
    if (gain) {
        platform::media::ExportRequest request{.source = in, .destination = out, .range = std::nullopt};
        video::audio_repair_macos::set_makeup_gain(request, *gain);
        auto session = platform::media::make_export_session(request);
        auto done = std::make_shared<base::Completion>();
        session->start(base::signaller(done));
        base::wait_in_slices(*done);
        EXPECT_EQ(session->status(), platform::media::ExportStatus::Completed);
        return {};
    }
    return video::segment_macos::export_passthrough(in, out, range);
}

// The top-level boxes of an MPEG-4 file, in file order.
std::vector<std::string> top_level_boxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> boxes;
    for (size_t at = 0; at + 8 <= b.size();) {
        uint64_t size = uint64_t(uint8_t(b[at])) << 24 | uint64_t(uint8_t(b[at + 1])) << 16 |
                        uint64_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
        boxes.push_back(b.substr(at + 4, 4));
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

class MediaExport : public ::testing::Test {
protected:
    // 6 s of 320x240 with a key frame every second and a 1 kHz tone.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        ASSERT_TRUE(make_fixture(source(), {.seconds = 6, .audio = {sine(1000, 0.2)}}));
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::filesystem::path source() { return *dir_ / "source.mov"; }
    TempDir out_;
    static TempDir* dir_;
};
TempDir* MediaExport::dir_ = nullptr;

TEST_F(MediaExport, RangesGiveTheDurationsAskedFor) {
    struct Case {
        const char* name;
        Kind kind;
        std::optional<TimeRange> range;
        double video, audio;  // expected track durations; 0: no such track
    };
    const Case cases[] = {
        {"whole movie copied", Kind::Copy, std::nullopt, 6.0, 6.0},
        {"copy from a key frame", Kind::Copy, TimeRange{2.0, 2.0}, 2.0, 2.0},
        {"copy between key frames", Kind::Copy, TimeRange{2.5, 2.0}, 2.0, 2.0},
        {"audio cut to the sample", Kind::Audio, TimeRange{2.5, 2.0}, 0, 2.0},
        {"audio to the end", Kind::Audio, TimeRange{4.0, 10.0}, 0, 2.0},
        {"negative start counts as zero", Kind::Audio, TimeRange{-3.0, 1.0}, 0, 1.0},
        {"whole audio", Kind::Audio, std::nullopt, 0, 6.0},
        {"whole movie compressed", Kind::Compress, std::nullopt, 6.0, 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = out_ / (std::string(c.name) + (c.kind == Kind::Audio ? ".m4a" : ".mov"));
        ASSERT_TRUE(export_as(c.kind, source(), out, c.range));
        auto probe = ffprobe(out);
        ASSERT_TRUE(probe) << probe.error();
        ASSERT_EQ(probe->of_type("video").size(), c.video > 0 ? 1u : 0u);
        ASSERT_EQ(probe->of_type("audio").size(), 1u);
        if (c.video > 0) {
            EXPECT_NEAR(probe->of_type("video")[0].end(), c.video, 0.05);
        }
        EXPECT_NEAR(probe->of_type("audio")[0].end(), c.audio, 0.05);
    }
}

// A copied range shows exactly its pictures, however far its start lies from the key frame
// before it: the samples from that key frame on are kept, and the movie says where showing starts.
TEST(MediaExportRanges, ACopiedRangeShowsExactlyItsPictures) {
    for (const bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented ? "fragmented source, as recordings are" : "plain source");
        TempDir dir;
        const auto in = dir / "sparse-keys.mov";
        // 14 s at 30 frames a second, key frames at 0 and 8.33 s.
        ASSERT_TRUE(make_fixture(in, {.seconds = 14, .width = 64, .height = 48, .key_interval = 250,
                                      .audio = {sine(1000, 0.2)}, .fragmented = fragmented}));
        auto source = decode_frames(in, 0, 0, 64, 48);
        ASSERT_TRUE(source) << source.error();
        ASSERT_EQ(source->size(), 420u);
        struct Case {
            double start, length;
        };
        for (const Case c : {Case{6.0, 6.0}, Case{2.5, 2.5}, Case{8.0, 2.5}, Case{12.5, 10.0}}) {
            SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.length));
            const auto out = dir / "segment.mov";
            ASSERT_TRUE(export_as(Kind::Copy, in, out, TimeRange{c.start, c.length}));
            const double shown = std::min(c.length, 14.0 - c.start);
            auto probe = ffprobe(out);
            ASSERT_TRUE(probe) << probe.error();
            EXPECT_NEAR(probe->duration, shown, 0.05);
            ASSERT_EQ(probe->of_type("audio").size(), 1u);
            EXPECT_NEAR(probe->of_type("audio")[0].duration, shown, 0.05);
            auto frames = decode_frames(out, 0, 0, 64, 48);
            ASSERT_TRUE(frames) << frames.error();
            const size_t first = size_t(std::lround(c.start * 30));
            ASSERT_EQ(frames->size(), size_t(std::lround(shown * 30)));
            EXPECT_EQ(frames->front().rgb, (*source)[first].rgb) << "the first picture is the range's first";
            EXPECT_EQ(frames->back().rgb, (*source)[first + frames->size() - 1].rgb) << "the last picture is the range's last";
        }
    }
}

TEST_F(MediaExport, ARangePastTheEndLeavesAnEmptyFile) {
    for (Kind kind : {Kind::Audio, Kind::Copy}) {
        SCOPED_TRACE(kind == Kind::Audio ? "audio" : "copy");
        const auto out = out_ / "late.mov";
        ASSERT_TRUE(export_as(kind, source(), out, TimeRange{10, 2}));
        EXPECT_EQ(std::filesystem::file_size(out), 0u);
    }
}

TEST(MediaExportKinds, EachPresetWritesItsStreamsAndFileType) {
    TempDir dir;
    const auto in = dir / "two-tracks.mov";
    ASSERT_TRUE(make_fixture(in, {.seconds = 1.5, .audio = {sine(1000, 0.2), sine(2000, 0.1)}, .audio_channels = 2}));

    ASSERT_TRUE(export_as(Kind::Compress, in, dir / "c.mp4"));
    auto compressed = ffprobe(dir / "c.mp4");
    ASSERT_TRUE(compressed);
    ASSERT_EQ(compressed->of_type("video").size(), 1u);
    EXPECT_EQ(compressed->of_type("video")[0].codec_name, "h264");
    ASSERT_EQ(compressed->of_type("audio").size(), 2u) << "each audio track is kept";
    EXPECT_EQ(compressed->of_type("audio")[1].codec_name, "aac");
    auto source_packets = ffprobe(in, true);
    auto compressed_packets = ffprobe(dir / "c.mp4", true);
    ASSERT_TRUE(source_packets && compressed_packets);
    EXPECT_EQ(compressed_packets->packets_of(2).at(5).data_hash, source_packets->packets_of(2).at(5).data_hash)
        << "AAC needing no change is copied";
    const auto boxes = top_level_boxes(dir / "c.mp4");
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov") << "the index comes first for network use";

    ASSERT_TRUE(export_as(Kind::Audio, in, dir / "a.m4a"));
    auto audio = ffprobe(dir / "a.m4a");
    ASSERT_TRUE(audio);
    EXPECT_TRUE(audio->of_type("video").empty());
    ASSERT_EQ(audio->of_type("audio").size(), 1u) << "the tracks are mixed";
    EXPECT_EQ(audio->of_type("audio")[0].channels, 2);
    auto mixed = decode_audio(dir / "a.m4a");
    ASSERT_TRUE(mixed);
    // Stereo read back as mono: each channel at -3 dB, summed.
    EXPECT_NEAR(tone_level(*mixed, 1000), 0.2 * std::numbers::sqrt2, 0.02);
    EXPECT_NEAR(tone_level(*mixed, 2000), 0.1 * std::numbers::sqrt2, 0.02);

    ASSERT_TRUE(export_as(Kind::Copy, in, dir / "p.mov"));
    auto copied = ffprobe(dir / "p.mov", true);
    auto original = ffprobe(in, true);
    ASSERT_TRUE(copied && original);
    ASSERT_EQ(copied->streams.size(), 3u);
    ASSERT_EQ(copied->packets.size(), original->packets.size());
    for (size_t i = 0; i < copied->packets.size(); ++i)
        EXPECT_EQ(copied->packets[i].data_hash, original->packets[i].data_hash) << "packet " << i;
}

TEST(MediaExportKinds, PicturesLargerThan1080pAreFittedInside) {
    struct Case {
        int w, h, out_w, out_h;
    };
    const Case cases[] = {{2560, 1440, 1920, 1080}, {1280, 720, 1280, 720}, {1080, 1920, 608, 1080}, {322, 242, 322, 242}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto in = dir / "in.mov", out = dir / "out.mp4";
        ASSERT_TRUE(make_fixture(in, {.seconds = 0.3, .width = c.w, .height = c.h}));
        ASSERT_TRUE(export_as(Kind::Compress, in, out));
        auto probe = ffprobe(out);
        ASSERT_TRUE(probe);
        ASSERT_EQ(probe->of_type("video").size(), 1u);
        EXPECT_EQ(probe->of_type("video")[0].width, c.out_w);
        EXPECT_EQ(probe->of_type("video")[0].height, c.out_h);
    }
}

TEST(MediaExportKinds, GainMultipliesTheAudio) {
    TempDir dir;
    const auto in = dir / "pcm.mov";
    ASSERT_TRUE(make_fixture(in, {.seconds = 1, .width = 0, .audio = {sine(1000, 0.2)}, .audio_codec = "pcm_f32le"}));
    struct Case {
        Kind kind;
        const char* out;
        std::optional<float> gain;
        double level;
    };
    const Case cases[] = {
        {Kind::Audio, "plain.m4a", std::nullopt, 0.2},
        {Kind::Audio, "double.m4a", 2.0f, 0.4},
        {Kind::Compress, "double.mp4", 2.0f, 0.4},
        {Kind::Copy, "copy.mov", 2.0f, 0.2},  // a copy never changes samples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_TRUE(export_as(c.kind, in, dir / c.out, std::nullopt, c.gain));
        auto samples = decode_audio(dir / c.out);
        ASSERT_TRUE(samples);
        EXPECT_NEAR(tone_level(*samples, 1000), c.level, 0.01);
    }
}

TEST(MediaExportKinds, FailuresReadAsTheSessionStatus) {
    TempDir dir;
    {
        std::ofstream(dir / "garbage.mov") << "this is not a movie";
    }
    ASSERT_TRUE(make_fixture(dir / "silent.mov", {.seconds = 0.3}));
    struct Case {
        const char* name;
        Kind kind;
        std::filesystem::path in;
        std::string error_start;
    };
    const Case cases[] = {
        {"garbage compressed", Kind::Compress, dir / "garbage.mov", "export failed (status 4): "},
        {"garbage audio", Kind::Audio, dir / "garbage.mov", "audio export failed (status 4): "},
        {"missing copy", Kind::Copy, dir / "missing.mov", "video segment export failed (status 4): "},
        {"no audio to extract", Kind::Audio, dir / "silent.mov",
         "This recording has no sound to extract."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = export_as(c.kind, c.in, dir / "out.mov");
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().substr(0, c.error_start.size()), c.error_start) << done.error();
        EXPECT_GT(done.error().size(), c.error_start.size() - 1);
    }
}

TEST(MediaExportKinds, AWholeMovieWhoseSamplesAreLostFailsForEveryPreset) {
    TempDir dir;
    const auto in = dir / "damaged.mov";
    ASSERT_TRUE(make_fixture(in, {.seconds = 3, .audio = {sine(1000, 0.2)}, .fragmented = true}));
    ASSERT_TRUE(damage_fragments(in));
    const std::pair<Kind, std::string> cases[] = {
        {Kind::Compress, "export failed (status 4): no sample of the source could be read"},
        {Kind::Audio, "audio export failed (status 4): "},
        {Kind::Copy, "video segment export failed (status 4): no sample of the source could be read"},
    };
    for (const auto& [kind, error] : cases) {
        SCOPED_TRACE(error);
        const auto out = dir / "out.mov";
        auto done = export_as(kind, in, out);
        ASSERT_FALSE(done) << "an export that wrote nothing is no copy";
        EXPECT_EQ(done.error().substr(0, error.size()), error) << done.error();
        std::error_code missing;
        EXPECT_EQ(std::filesystem::file_size(out, missing), static_cast<uintmax_t>(-1)) << "no empty copy is left";
    }
}

TEST(MediaExportKinds, ACopyKeepsEveryVideoTrack) {
    TempDir dir;
    const auto in = dir / "two-pictures.mov";
    // A screen and a camera picture (key frames every half second) and a tone.
    ASSERT_TRUE(ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-f", "lavfi", "-i",
                             "testsrc2=size=160x120:rate=30:duration=3", "-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=48000:duration=3", "-map", "0:v", "-map", "1:v", "-map",
                             "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-bf", "0", "-c:a", "aac",
                             in.string()}));
    struct Case {
        const char* name;
        std::optional<TimeRange> range;
        double length;
    };
    const Case cases[] = {{"whole", std::nullopt, 3.0}, {"ranged", TimeRange{1.0, 1.0}, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = dir / (std::string(c.name) + ".mov");
        ASSERT_TRUE(export_as(Kind::Copy, in, out, c.range));
        auto probe = ffprobe(out);
        ASSERT_TRUE(probe) << probe.error();
        const auto videos = probe->of_type("video");
        ASSERT_EQ(videos.size(), 2u);
        EXPECT_EQ(videos[0].width, 320);
        EXPECT_EQ(videos[1].width, 160);
        for (const auto& video : videos) EXPECT_NEAR(video.end(), c.length, 0.05);
        EXPECT_EQ(probe->of_type("audio").size(), 1u);
    }
}

TEST(MediaExportKinds, CompressionReportsProgressFromZeroToOne) {
    TempDir dir;
    ASSERT_TRUE(make_fixture(dir / "in.mov", {.seconds = 1, .audio = {sine(1000, 0.1)}}));
    std::vector<float> seen;
    ASSERT_TRUE(video::compress_macos::compress_to_mp4_with_gain(dir / "in.mov", dir / "out.mp4", false,
                                                                 [&](float p) { seen.push_back(p); }, 1));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(seen[seen.size() - 2], 1.0f) << "the session had finished when last read";
}

// Sound that stops for more than a minute and comes back keeps its place in time, however the
// track is made: written live, extracted, boosted by the quiet-audio repair or remuxed. The gap
// is silence, never closed up (which would play the later sound over a minute early).
TEST(AudioGaps, AGapOfOverAMinuteStaysSilenceInItsPlace) {
    using namespace std::chrono_literals;
    namespace media = platform::media;
    TempDir dir;
    const auto live = dir / "live.mov";
    {
        // 5 s of tone, 65 s without a buffer, 5 s of tone.
        auto writer = media::open_movie_writer(
            {.path = live, .with_video = false, .audio = {{.name = "microphone"}}, .real_time = false});
        ASSERT_TRUE(writer) << writer.error();
        (*writer)->start_session(0s);
        for (const uint64_t from : {uint64_t(0), uint64_t(70 * 48000)})
            for (uint64_t first = from; first < from + 5 * 48000; first += 480)
                ASSERT_TRUE((*writer)->append_audio(
                    0, tone({.frequency = 1000}, first, 480, media::MediaTime(int64_t(first) * 1'000'000'000 / 48000))));
        (*writer)->end_session(75s);
        auto done = std::make_shared<base::Completion>();
        (*writer)->finish(base::signaller(done));
        base::wait_in_slices(*done);
        ASSERT_EQ((*writer)->status(), media::WriterStatus::Completed) << (*writer)->error_text();
    }
    // The same gap in the time stamps of one track, under 75 s of picture.
    const auto gapped = dir / "gapped.mov";
    ASSERT_TRUE(ffmpeg_make({"-f", "lavfi", "-i", "color=c=blue:s=64x64:r=5:d=75", "-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=48000:duration=10", "-af",
                             "asetpts=PTS+gte(T\\,5)*65/TB", "-c:v", "libx264", "-g", "5", "-c:a", "aac",
                             gapped.string()}));
    const auto extracted = dir / "extracted.m4a", boosted = dir / "boosted.m4a", remuxed = dir / "remuxed.mov";
    ASSERT_TRUE(export_as(Kind::Audio, gapped, extracted));
    ASSERT_TRUE(export_as(Kind::Audio, gapped, boosted, std::nullopt, 2.0f));
    ASSERT_TRUE(video::fragmented_writer_macos::normalize_recording(gapped, remuxed));

    for (const auto& movie : {live, extracted, boosted, remuxed}) {
        SCOPED_TRACE(movie.filename().string());
        auto samples = decode_audio(movie);
        ASSERT_TRUE(samples) << samples.error();
        EXPECT_NEAR(double(samples->size()) / 48000, 75.0, 0.3);
        const auto level = [&](double from, double to) {
            const auto begin = samples->begin() + std::min<ptrdiff_t>(ptrdiff_t(from * 48000), samples->size());
            const auto end = samples->begin() + std::min<ptrdiff_t>(ptrdiff_t(to * 48000), samples->size());
            return tone_level(std::vector<float>(begin, end), 1000);
        };
        EXPECT_GT(level(1, 4), 0.1) << "the first sound";
        EXPECT_LT(level(10, 60), 0.001) << "silence in the gap";
        EXPECT_GT(level(71, 74), 0.1) << "the later sound in its place";
    }
}

}  // namespace
