// H.264 (libx264, High profile) for screen frames: BGRA in, any frame size
// fitted into the output size, quality-led under a bitrate ceiling kept by
// time, no B-frames, no encoder look-ahead, and IDR
// frames forced by time because the frame rate follows the screen. A still
// screen's key frames are made twice and then sent again in turn.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/media/ffmpeg/handles.h"
#include "platform/media/movie_writer.h"
#include "platform/media/samples.h"

namespace platform::media::ffmpeg {

class H264Encoder {
public:
    // Times are counted in 1/90000 s, the movie's video time scale.
    static constexpr AVRational kTimeBase{1, 90000};
    // Key frames are never further apart than this.
    static constexpr int64_t kMaxKeyInterval = 2 * 90000;
    // While the screen is still, a key frame due within this much is made at once: the next
    // note of a still screen may come that late (one is sent every 250 ms, later on a busy
    // machine), and the next new frame any time.
    static constexpr int64_t kStillKeyLead = 90000 / 2;

    // The error is FFmpeg's text.
    static base::Result<std::unique_ptr<H264Encoder>> open(const VideoInput& input);

    const AVCodecContext& context() const { return *codec_; }

    // Encodes `frame` at `ticks`. A time not after the previous one moves one
    // tick past it, so every frame keeps its own time in the track. The
    // encoder's own failures read "encode screen frame: " and the cause; the
    // sink's pass through.
    base::Status encode(const VideoFrame& frame, int64_t ticks, const PacketSink& sink);
    // Nothing new on screen at `ticks`: when a key frame is due within kStillKeyLead, the last
    // frame is sent again there as one, so key frames stay within kMaxKeyInterval however long
    // the screen then stays still. Otherwise, and before any frame, nothing happens.
    base::Status note_still(int64_t ticks, const PacketSink& sink);
    // From this time on a still screen's note makes a key frame; none before the first frame.
    std::optional<int64_t> still_key_from() const;
    // Hands out the frames the encoder still holds.
    base::Status flush(const PacketSink& sink);

    // The time the last frame was given (after moving), if any.
    std::optional<int64_t> last_ticks() const { return last_ticks_; }

private:
    explicit H264Encoder(CodecContextPtr codec, FramePtr picture, PacketPtr packet);
    base::Status convert(const VideoFrame& frame);
    bool key_frame_due(int64_t ticks) const;
    // Hands the packets the encoder has ready to `sink`. With `first`, a reference to the first
    // of them is also kept there (left empty when that fails); `count` gets their number.
    base::Status drain(const PacketSink& sink, AVPacket* first = nullptr, int* count = nullptr);
    base::Status resend(size_t which, int64_t ticks, const PacketSink& sink);
    void count_sent(int64_t ticks, int bytes);
    void keep_under_ceiling(int64_t ticks);
    base::Status encode_picture(bool key, int64_t ticks, const PacketSink& sink);
    base::Status encode(const VideoFrame& frame, int64_t ticks, bool key, const PacketSink& sink);

    CodecContextPtr codec_;
    FramePtr picture_;
    PacketPtr packet_;
    SwsPtr scaler_;
    uint32_t scaler_width_ = 0;   // input size the scaler was made for
    uint32_t scaler_height_ = 0;
    std::optional<int64_t> last_ticks_;
    std::optional<int64_t> last_key_ticks_;
    int64_t last_gap_ = 0;
    // The pixels the picture was last converted from, held so that they cannot be reused for
    // another frame meanwhile: a repeat of the same frame (a still screen) is not converted again.
    std::shared_ptr<const uint8_t> converted_;
    VideoFrame held_;  // the frame last given, for a still screen's key frame (its pixels are converted_)

    // Key frames x264 made of the picture it holds, the newest second, and which of them the
    // movie got last again. While the picture stays, a repeat sends one of them again in turn,
    // so no two IDR frames in a row share their idr_pic_id (x264 gives consecutive IDR frames
    // different ones). The next frame x264 makes predicts from its own last output, so that one
    // must be the last the movie got before it: sending again starts only once the newest is
    // x264's last output, and a frame x264 makes after the older one went is preceded by the
    // newest.
    struct StillKeys {
        PacketPtr packets[2];
        size_t count = 0;
        bool newest_made_last = false;     // x264's last output is packets[count - 1]
        std::optional<size_t> last_sent;   // set while the movie last got a kept one again
        void clear() {
            for (auto& p : packets) av_packet_unref(p.get());
            count = 0;
            newest_made_last = false;
            last_sent.reset();
        }
    };
    StillKeys still_;
    // The bitrate ceiling (bits per second), the packets x264 made in the last second (time,
    // bytes) and x264's present aim.
    int64_t ceiling_bits_ = 0;
    std::deque<std::pair<int64_t, int>> sent_;
    int64_t sent_bytes_ = 0;
    int crf_ = 0;
    std::optional<int64_t> aimed_at_;  // when crf_ last changed
    PacketPtr made_;  // the lone packet encode_picture got, on its way to still_
};

}  // namespace platform::media::ffmpeg
