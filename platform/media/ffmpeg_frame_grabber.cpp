// The frame-grabber role on FFmpeg: a seek to the key frame before the
// time, decoding forward to the last frame at or before the time, then
// conversion to RGBA and the display rotation.
#include <cmath>
#include <cstring>

#include "platform/media/ffmpeg/decoding.h"
#include "platform/media/frame_grabber.h"

extern "C" {
#include <libavutil/display.h>
}

namespace platform::media {
namespace {

using namespace ffmpeg;
using image::RgbaImage;

// Clockwise quarter turns a viewer applies to the track's pictures.
int quarter_turns(const AVStream& stream) {
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    const double degrees = -av_display_rotation_get(matrix);
    if (!std::isfinite(degrees)) return 0;
    return int(((std::lround(degrees / 90.0) % 4) + 4) % 4);
}

RgbaImage turned_clockwise(const RgbaImage& in, int turns) {
    if (turns == 0) return in;
    const bool swap = turns % 2 == 1;
    RgbaImage out{swap ? in.height : in.width, swap ? in.width : in.height, std::vector<uint8_t>(in.rgba.size())};
    for (uint32_t y = 0; y < in.height; ++y) {
        for (uint32_t x = 0; x < in.width; ++x) {
            uint32_t ox = x, oy = y;
            if (turns == 1) ox = in.height - 1 - y, oy = x;
            if (turns == 2) ox = in.width - 1 - x, oy = in.height - 1 - y;
            if (turns == 3) ox = y, oy = in.width - 1 - x;
            std::memcpy(&out.rgba[(size_t(oy) * out.width + ox) * 4], &in.rgba[(size_t(y) * in.width + x) * 4], 4);
        }
    }
    return out;
}

base::Result<RgbaImage> rgba_of(const AVFrame& frame) {
    SwsPtr scaler(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), frame.width, frame.height,
                                 AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                 nullptr));
    if (!scaler) return base::fail("no pixel converter for this video");
    RgbaImage out{uint32_t(frame.width), uint32_t(frame.height),
                  std::vector<uint8_t>(size_t(frame.width) * size_t(frame.height) * 4)};
    uint8_t* dst[4] = {out.rgba.data()};
    const int stride[4] = {frame.width * 4};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, dst, stride);
    return out;
}

class FfmpegFrameGrabber final : public FrameGrabber {
public:
    FfmpegFrameGrabber(InputPtr input, int video, std::unique_ptr<StreamDecoder> decoder, double tolerance)
        : input_(std::move(input)), video_(video), decoder_(std::move(decoder)), tolerance_(tolerance),
          turns_(quarter_turns(*input_->streams[video])) {}

    base::Result<std::optional<GrabbedFrame>> frame_at(double seconds) override {
        if (!std::isfinite(seconds)) return std::nullopt;
        // The frame on screen lies at or after the key frame at or before the
        // time: decoding starts there, however wide the tolerance. Only when
        // that finds nothing (the frames there are damaged) does the search go
        // back to the tolerance's start.
        auto found = search(seconds, seconds);
        if (found && !best_ && tolerance_ > 0) found = search(seconds, seconds - tolerance_);
        if (!found) return std::unexpected(found.error());
        if (!best_) return std::nullopt;
        auto picture = rgba_of(*best_);
        if (!picture) return std::unexpected(picture.error());
        return GrabbedFrame{turned_clockwise(*picture, turns_), best_seconds_};
    }

    double duration_seconds() const override {
        const AVStream& stream = *input_->streams[video_];
        if (stream.duration > 0) return double(stream.duration) * av_q2d(stream.time_base);
        return input_->duration > 0 ? double(input_->duration) / AV_TIME_BASE : 0.0;
    }

private:
    // Decodes from the key frame at or before `from` until a frame after
    // `seconds` (or the end), keeping the last one at or before it.
    base::Status search(double seconds, double from) {
        const AVRational time_base = input_->streams[video_]->time_base;
        av_seek_frame(input_.get(), video_, int64_t(std::max(0.0, from) / av_q2d(time_base)), AVSEEK_FLAG_BACKWARD);
        decoder_->reset();
        best_.reset();
        done_ = false;
        PacketPtr packet = make_packet();
        if (!packet) return base::fail(av_error(AVERROR(ENOMEM)));
        const auto consider = [&](AVFrame& frame) { return this->consider(frame, seconds); };
        while (!done_) {
            const int err = av_read_frame(input_.get(), packet.get());
            if (err < 0) return decoder_->decode(nullptr, consider);
            base::Status decoded;
            if (packet->stream_index == video_) decoded = decoder_->decode(packet.get(), consider);
            av_packet_unref(packet.get());
            if (!decoded) return decoded;
        }
        return {};
    }

    // Keeps each frame at or before the time, so the last one stays; frames
    // come in time order, so one after the time ends the search, and is kept
    // only when none came before it and it lies within the tolerance.
    base::Status consider(AVFrame& frame, double seconds) {
        const int64_t time = frame_time(frame);
        if (time == AV_NOPTS_VALUE) return {};
        const double at = double(time) * av_q2d(input_->streams[video_]->time_base);
        if (at > seconds) {
            done_ = true;
            if (best_ || at > seconds + tolerance_) return {};
        }
        best_.reset(av_frame_clone(&frame));
        if (!best_) return base::fail(av_error(AVERROR(ENOMEM)));
        best_seconds_ = at;
        return {};
    }

    InputPtr input_;
    int video_;
    std::unique_ptr<StreamDecoder> decoder_;
    double tolerance_;
    int turns_;
    FramePtr best_;
    double best_seconds_ = 0;
    bool done_ = false;
};

}  // namespace

base::Result<std::unique_ptr<FrameGrabber>> open_frame_grabber(const std::filesystem::path& movie, double tolerance) {
    auto input = open_input(movie);
    if (!input) return std::unexpected(input.error());
    const int video = first_video_stream(**input);
    if (video < 0) return base::fail("no video track");
    const AVCodecParameters& picture = *(*input)->streams[video]->codecpar;
    const uint64_t width = uint64_t(std::max(picture.width, 0)), height = uint64_t(std::max(picture.height, 0));
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return base::fail(kOversizedPicture, " (", std::to_string(width), "x", std::to_string(height), ")");
    for (unsigned i = 0; i < (*input)->nb_streams; ++i)
        if (int(i) != video) (*input)->streams[i]->discard = AVDISCARD_ALL;
    auto decoder = StreamDecoder::open(*(*input)->streams[video]);
    if (!decoder) return std::unexpected(decoder.error());
    return std::unique_ptr<FrameGrabber>(
        new FfmpegFrameGrabber(std::move(*input), video, std::move(*decoder), tolerance));
}

}  // namespace platform::media
