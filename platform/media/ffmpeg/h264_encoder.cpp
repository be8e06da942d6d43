#include "platform/media/ffmpeg/h264_encoder.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <libyuv.h>

extern "C" {
#include <libavutil/opt.h>
}

namespace platform::media::ffmpeg {
namespace {

// The rectangle, inside the output, that a frame of the given size fills
// when scaled to fit without distortion; offsets and sizes even for 4:2:0.
struct Fit {
    int x, y, width, height;
};

Fit fit_inside(uint32_t in_w, uint32_t in_h, int out_w, int out_h) {
    const double scale = std::min(double(out_w) / in_w, double(out_h) / in_h);
    const int w = std::clamp(int(std::lround(in_w * scale)) & ~1, 2, out_w);
    const int h = std::clamp(int(std::lround(in_h * scale)) & ~1, 2, out_h);
    return {((out_w - w) / 2) & ~1, ((out_h - h) / 2) & ~1, w, h};
}

void fill_black(AVFrame& picture) {
    std::memset(picture.data[0], 16, size_t(picture.linesize[0]) * picture.height);
    std::memset(picture.data[1], 128, size_t(picture.linesize[1]) * (picture.height / 2));
    std::memset(picture.data[2], 128, size_t(picture.linesize[2]) * (picture.height / 2));
}

// Sliced threads, one per core this process may run on, but no more than
// four: beyond that the extra slices cost more CPU than they save time.
int encoder_threads() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(usable, 1, 4);
}

// The quality the encoder aims at (screen text stays crisp at it), and the coarsest it goes to
// under the bitrate ceiling. x264 holds every frame at it (qcomp=1, see open): its own curve would
// make pictures it finds complex coarser, and take a key frame made after a key frame from the
// picture's complexity alone, so a still, busy screen's second key frame (quantiser 35) showed a
// far coarser picture than its first (17, from x264's running average), each time the movie
// sent it again.
constexpr int kCrf = 20;
constexpr int kCoarsestCrf = 51;

base::Status set_option(AVCodecContext& codec, const char* key, const char* value) {
    if (const int err = av_opt_set(codec.priv_data, key, value, 0); err < 0)
        return base::fail("set ", key, ": ", av_error(err));
    return {};
}

}  // namespace

H264Encoder::H264Encoder(CodecContextPtr codec, FramePtr picture, PacketPtr packet)
    : codec_(std::move(codec)), picture_(std::move(picture)), packet_(std::move(packet)) {
    for (auto& p : still_.packets) p.reset(av_packet_alloc());
    made_.reset(av_packet_alloc());
}

base::Result<std::unique_ptr<H264Encoder>> H264Encoder::open(const VideoInput& input) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    auto parts = encoder_parts(codec, "libx264");
    if (!parts) return std::unexpected(parts.error());
    auto [context, picture, packet] = std::move(*parts);

    auto& c = *context;
    c.width = int(input.width);
    c.height = int(input.height);
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = kTimeBase;
    c.framerate = {60, 1};  // the rate screens deliver at most; timing comes from the timestamps
    // Quality-led (constant rate factor) under a ceiling of the input's bitrate, see
    // keep_under_ceiling: a picture is encoded as well as the one before it whatever came first,
    // so the movie's first picture (which a still screen's repeats send again) is as sharp as
    // later ones. An average-bitrate control has no history at the first frame and made it
    // coarse. x264's own ceiling (VBV) counts a frame interval of the declared 60 per second for
    // every frame, so a still screen's key frames, a second apart, drained it and came out ever
    // coarser; its variable-rate timing would hold each frame back until the next one came.
    c.max_b_frames = 0;
    c.thread_count = encoder_threads();
    c.gop_size = 1 << 30;  // key frames are forced by time, see key_frame_due
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // sRGB screen pixels in BT.601 video-range YUV, the matrix of the fast converter.
    c.colorspace = AVCOL_SPC_SMPTE170M;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_IEC61966_2_1;
    c.color_range = AVCOL_RANGE_MPEG;
    // ultrafast keeps up with 4K screens on two cores; the 8x8 transform it
    // turns off is put back, which also makes the stream High profile.
    // zerolatency: no look-ahead, so each frame leaves the encoder at once and
    // a crash loses only what the open fragment held.
    for (const auto& [key, value] : {std::pair{"preset", "ultrafast"}, {"tune", "zerolatency"},
                                     {"profile", "high"}, {"forced-idr", "1"},
                                     {"x264-params", "8x8dct=1:scenecut=0:bframes=0:qcomp=1"}}) {
        if (auto set = set_option(c, key, value); !set) return std::unexpected(set.error());
    }
    if (const int err = av_opt_set_int(c.priv_data, "crf", kCrf, 0); err < 0)
        return base::fail("set crf: ", av_error(err));
    if (const int err = avcodec_open2(&c, codec, nullptr); err < 0) return base::fail(av_error(err));

    picture->format = c.pix_fmt;
    picture->width = c.width;
    picture->height = c.height;
    if (const int err = av_frame_get_buffer(picture.get(), 0); err < 0) return base::fail(av_error(err));
    auto encoder =
        std::unique_ptr<H264Encoder>(new H264Encoder(std::move(context), std::move(picture), std::move(packet)));
    encoder->ceiling_bits_ = int64_t(std::min<uint64_t>(input.bitrate, INT64_MAX / 16));
    encoder->crf_ = kCrf;
    return encoder;
}

void H264Encoder::count_sent(int64_t ticks, int bytes) {
    sent_.push_back({ticks, bytes});
    sent_bytes_ += bytes;
}

// The bitrate's ceiling, kept by time: over the last second of the movie, what x264 made stays
// under it. Above it, x264 aims coarser for the next frame by as much as should bring it under
// (six steps halve the bits); well below it (half), one step finer again, back to the quality it
// aims at. x264 takes a new aim at its next frame; the next change waits a quarter second.
// Key frames sent again are not counted: no aim makes them smaller, and raising it for them only
// made the next picture of a busy, still screen coarser.
void H264Encoder::keep_under_ceiling(int64_t ticks) {
    if (ceiling_bits_ <= 0) return;  // no bitrate given: quality alone
    while (!sent_.empty() && sent_.front().first <= ticks - kTimeBase.den) {
        sent_bytes_ -= sent_.front().second;
        sent_.pop_front();
    }
    // A new aim shows in the second's bits only as frames come: it waits a quarter second.
    if (aimed_at_ && ticks - *aimed_at_ < kTimeBase.den / 4) return;
    const int64_t bits = sent_bytes_ * 8;
    int crf = crf_;
    if (bits > ceiling_bits_)
        crf = std::min(crf_ + int(std::ceil(6 * std::log2(double(bits) / double(ceiling_bits_)))), kCoarsestCrf);
    else if (bits < ceiling_bits_ / 2) crf = std::max(crf_ - 1, kCrf);
    if (crf == crf_) return;
    if (av_opt_set_int(codec_->priv_data, "crf", crf, 0) < 0) return;
    crf_ = crf;
    aimed_at_ = ticks;
}

base::Status H264Encoder::convert(const VideoFrame& frame) {
    if (!frame.bgra || frame.width == 0 || frame.height == 0 || frame.stride < frame.width * 4)
        return base::fail("screen frame without pixels");
    // The encoder may still hold the picture: writing it gets a copy of its own first, which keeps
    // its pixels, so a repeat sends the same picture again without converting it.
    if (const int err = av_frame_make_writable(picture_.get()); err < 0) return base::fail(av_error(err));
    if (converted_ && converted_ == frame.bgra) return {};
    converted_.reset();
    AVFrame& out = *picture_;
    // The common case, a frame of the output size, takes the SIMD converter:
    // about a fifth of the scaler's time at 1080p.
    if (int(frame.width) == codec_->width && int(frame.height) == codec_->height) {
        libyuv::ARGBToI420(frame.bgra.get(), int(frame.stride), out.data[0], out.linesize[0], out.data[1],
                           out.linesize[1], out.data[2], out.linesize[2], codec_->width, codec_->height);
        return {};
    }
    const Fit fit = fit_inside(frame.width, frame.height, codec_->width, codec_->height);
    if (!scaler_ || scaler_width_ != frame.width || scaler_height_ != frame.height) {
        scaler_.reset(sws_getContext(int(frame.width), int(frame.height), AV_PIX_FMT_BGRA, fit.width, fit.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_) return base::fail("no pixel converter for ", std::to_string(frame.width), "x",
                                        std::to_string(frame.height));
        scaler_width_ = frame.width;
        scaler_height_ = frame.height;
    }
    if (fit.width != codec_->width || fit.height != codec_->height) fill_black(out);
    uint8_t* planes[3] = {
        out.data[0] + fit.y * out.linesize[0] + fit.x,
        out.data[1] + fit.y / 2 * out.linesize[1] + fit.x / 2,
        out.data[2] + fit.y / 2 * out.linesize[2] + fit.x / 2,
    };
    const uint8_t* source[1] = {frame.bgra.get()};
    const int source_stride[1] = {int(frame.stride)};
    sws_scale(scaler_.get(), source, source_stride, 0, int(frame.height), planes, out.linesize);
    return {};
}

// Forces an IDR frame when waiting for the next frame would likely stretch the
// distance past the limit: the next frame is expected one previous gap later.
bool H264Encoder::key_frame_due(int64_t ticks) const {
    if (!last_key_ticks_) return true;
    return ticks - *last_key_ticks_ + last_gap_ > kMaxKeyInterval ||
           ticks - *last_key_ticks_ >= kMaxKeyInterval;
}

// A still screen repeats its last frame about once a second, and most repeats are due for a key
// frame (key frames are never more than 2 s apart). Encoding a 1080p picture costs x264 several
// milliseconds whatever it shows; sending a key frame it already made of the same picture costs
// nothing and decodes to the same picture. So once x264 has made two key frames of a still
// picture, a later repeat due for a key frame sends one of them again, in turn. A repeat that is
// not due is left to x264, whose frame predicted from a key frame is a few bytes.
base::Status H264Encoder::encode(const VideoFrame& frame, int64_t ticks, const PacketSink& sink) {
    return encode(frame, ticks, false, sink);
}

// The guess of key_frame_due fails where moving content turns still: the last gap was a frame
// interval, the next is a second or more. The still screen's notes (a few a second) catch that.
base::Status H264Encoder::note_still(int64_t ticks, const PacketSink& sink) {
    const auto from = still_key_from();
    if (!from || !converted_ || ticks <= *last_ticks_ || ticks < *from) return {};
    return encode(held_, ticks, true, sink);
}

std::optional<int64_t> H264Encoder::still_key_from() const {
    if (!last_key_ticks_) return std::nullopt;
    return *last_key_ticks_ + kMaxKeyInterval - kStillKeyLead;
}

base::Status H264Encoder::encode(const VideoFrame& frame, int64_t ticks, bool force_key, const PacketSink& sink) {
    if (last_ticks_ && ticks <= *last_ticks_) ticks = *last_ticks_ + 1;
    if (last_ticks_) last_gap_ = ticks - *last_ticks_;
    const bool same_picture = converted_ && converted_ == frame.bgra;
    const auto key_due = [&](int64_t at) { return force_key || key_frame_due(at); };
    if (same_picture && still_.count == 2 && still_.newest_made_last && key_due(ticks))
        return resend(still_.last_sent == size_t(0) ? 1 : 0, ticks, sink);
    // x264 predicts from what it made last: the movie gets that again first if it last got the
    // other one, just before this frame's time.
    if (still_.last_sent == size_t(0)) {
        const int64_t at = std::max(*last_ticks_ + 1, ticks - 1);
        if (auto sent = resend(1, at, sink); !sent) return sent;
        ticks = std::max(ticks, at + 1);
    }
    if (!same_picture) still_.clear();
    if (auto converted = convert(frame); !converted) {
        held_ = {};
        return base::context("encode screen frame: ", converted);
    }
    converted_ = frame.bgra;
    held_ = frame;
    return encode_picture(key_due(ticks), ticks, sink);
}

// Has x264 encode the held picture. A key frame that comes out alone, at once, is kept for
// repeats of this picture, and a lone frame predicted from it keeps the kept ones (they still
// show this picture) but is now what x264 predicts from; anything else, and the kept ones go.
base::Status H264Encoder::encode_picture(bool key, int64_t ticks, const PacketSink& sink) {
    keep_under_ceiling(ticks);
    picture_->pts = ticks;
    picture_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    last_ticks_ = ticks;
    if (key) last_key_ticks_ = ticks;
    if (const int err = avcodec_send_frame(codec_.get(), picture_.get()); err < 0) {
        still_.clear();
        return base::fail("encode screen frame: ", av_error(err));
    }
    int count = 0;
    auto drained = drain(sink, made_.get(), &count);
    const bool kept = made_ && made_->buf != nullptr;
    if (!drained || count != 1 || !kept) {
        if (made_) av_packet_unref(made_.get());
        still_.clear();
        return drained;
    }
    if (!(made_->flags & AV_PKT_FLAG_KEY)) {
        av_packet_unref(made_.get());
        if (still_.count == 0) return {};
        still_.newest_made_last = false;
        return {};
    }
    if (still_.count == 2) {
        std::swap(still_.packets[0], still_.packets[1]);
        av_packet_unref(still_.packets[1].get());
        still_.count = 1;
    }
    av_packet_move_ref(still_.packets[still_.count++].get(), made_.get());
    still_.newest_made_last = true;
    still_.last_sent.reset();  // x264's own output went last
    return {};
}

base::Status H264Encoder::resend(size_t which, int64_t ticks, const PacketSink& sink) {
    if (const int err = av_packet_ref(packet_.get(), still_.packets[which].get()); err < 0)
        return base::fail("encode screen frame: ", av_error(err));
    packet_->pts = packet_->dts = ticks;
    packet_->duration = 0;
    last_ticks_ = ticks;
    last_key_ticks_ = ticks;
    still_.last_sent = which == 1 ? std::nullopt : std::optional<size_t>(0);
    auto written = sink(*packet_);
    av_packet_unref(packet_.get());
    return written;
}

base::Status H264Encoder::flush(const PacketSink& sink) {
    if (const int err = avcodec_send_frame(codec_.get(), nullptr); err < 0 && err != AVERROR_EOF)
        return base::fail("encode screen frame: ", av_error(err));
    return drain(sink);
}

base::Status H264Encoder::drain(const PacketSink& sink, AVPacket* first, int* count) {
    for (int made = 0;; ++made) {
        const int err = avcodec_receive_packet(codec_.get(), packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return base::fail("encode screen frame: ", av_error(err));
        if (count) *count = made + 1;
        count_sent(packet_->pts, packet_->size);
        if (first && made == 0 && av_packet_ref(first, packet_.get()) < 0) av_packet_unref(first);
        if (auto written = sink(*packet_); !written) {
            av_packet_unref(packet_.get());
            return written;
        }
        av_packet_unref(packet_.get());
    }
}

}  // namespace platform::media::ffmpeg
