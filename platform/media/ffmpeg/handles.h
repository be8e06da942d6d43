// Owners for FFmpeg's C handles and its error texts. Private to the FFmpeg
// back-ends of the platform roles (platform/media/ffmpeg_*.cpp, this folder,
// platform/image/ffmpeg_*.cpp).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace platform::media::ffmpeg {

struct CodecContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct FifoFree {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
// Frees a reader made by open_container (decoding.cpp) and closes its file.
void free_file_source(AVIOContext* io);
struct InputFree {
    void operator()(AVFormatContext* p) const {
        AVIOContext* custom = p && (p->flags & AVFMT_FLAG_CUSTOM_IO) ? p->pb : nullptr;
        avformat_close_input(&p);
        free_file_source(custom);
    }
};
struct DictFree {
    void operator()(AVDictionary* p) const { av_dict_free(&p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;

// Receives each packet an encoder produces; it may move the packet's data out.
using PacketSink = std::function<base::Status(AVPacket&)>;

// Keeps FFmpeg's own log to errors (encoders print their settings and
// statistics otherwise). Called by every entry point of the back-end.
void quiet_library_logs();

// The URL FFmpeg opens a local file by: "file:" + the path, so that no file
// name ("a:b.mov", "http:/x") is ever read as another protocol. Inputs are
// not opened by URL at all (open_container reads a descriptor).
std::string file_url(const std::filesystem::path& path);
// The only protocol a context opened on a local file may use afterwards
// (a demuxer following a reference, a muxer reopening its file).
inline constexpr const char* kLocalProtocols = "file";

// FFmpeg's text for an AVERROR code.
std::string av_error(int code);

// Allocations answer null when memory runs out; callers check.
inline FramePtr make_frame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr make_packet() { return PacketPtr(av_packet_alloc()); }

// What every encoder holds: its context, a frame to fill and a packet to receive into.
struct EncoderParts {
    CodecContextPtr codec;
    FramePtr frame;
    PacketPtr packet;
};
// Allocates them for the encoder (none found: "<name> encoder not available").
base::Result<EncoderParts> encoder_parts(const AVCodec* codec, const char* name);

}  // namespace platform::media::ffmpeg
