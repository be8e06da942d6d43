// Reading media files with FFmpeg: opening an input and decoding one of its
// streams frame by frame. Private to the FFmpeg back-end of the media roles.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"
#include "platform/media/ffmpeg/audio_timeline.h"
#include "platform/media/ffmpeg/handles.h"

namespace platform::media::ffmpeg {

// Opens the local file and reads its header. The file is opened without
// blocking and must be a regular file; FFmpeg reads it through that
// descriptor (no name, no protocol) with movie, sound and single-picture
// demuxers only, and any second file a demuxer asks for is refused, so a
// concat list or a playlist opens nothing. The error is FFmpeg's text.
base::Result<InputPtr> open_container(const std::filesystem::path& path);
// open_container, then its stream information read.
base::Result<InputPtr> open_input(const std::filesystem::path& path);

// A video stream that is not an attached picture (cover art).
bool is_video_track(const AVStream& stream);
// The first such stream, or -1.
int first_video_stream(const AVFormatContext& input);
bool is_audio(const AVStream& stream);

// A stream's frames in the decoder's own format.
class StreamDecoder {
public:
    // threads 0: as many as the library thinks fit. The error is FFmpeg's text.
    static base::Result<std::unique_ptr<StreamDecoder>> open(const AVStream& stream, int threads = 0);

    // Sends a packet (null: the end of the stream) and hands every frame the
    // decoder has ready to `each`; a frame's data is only valid during the
    // call. Damaged packets are skipped. The error is FFmpeg's text or `each`'s.
    base::Status decode(const AVPacket* packet, const std::function<base::Status(AVFrame&)>& each);

    // Forgets what the decoder holds, for reading on after a seek.
    void reset() { avcodec_flush_buffers(codec_.get()); }

    const AVCodecContext& context() const { return *codec_; }
    AVRational time_base() const { return time_base_; }

private:
    StreamDecoder(CodecContextPtr codec, FramePtr frame, AVRational time_base);
    CodecContextPtr codec_;
    FramePtr frame_;
    AVRational time_base_;
};

// The frame's time in its stream's time base, AV_NOPTS_VALUE when unknown.
int64_t frame_time(const AVFrame& frame);

// A decoded audio frame's samples as the timelines take them.
PcmView pcm_of(const AVFrame& frame);

}  // namespace platform::media::ffmpeg
