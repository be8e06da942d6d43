#include "platform/media/ffmpeg/decoding.h"

namespace platform::media::ffmpeg {

base::Result<InputPtr> open_container(const std::filesystem::path& path) {
    quiet_library_logs();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kLocalProtocols, 0);
    AVFormatContext* raw = nullptr;
    const int err = avformat_open_input(&raw, file_url(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) return base::fail(av_error(err));
    return InputPtr(raw);
}

base::Result<InputPtr> open_input(const std::filesystem::path& path) {
    auto input = open_container(path);
    if (!input) return input;
    if (const int err = avformat_find_stream_info(input->get(), nullptr); err < 0) return base::fail(av_error(err));
    return input;
}

bool is_video_track(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int first_video_stream(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i)
        if (is_video_track(*input.streams[i])) return int(i);
    return -1;
}

bool is_audio(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

StreamDecoder::StreamDecoder(CodecContextPtr codec, FramePtr frame, AVRational time_base)
    : codec_(std::move(codec)), frame_(std::move(frame)), time_base_(time_base) {}

base::Result<std::unique_ptr<StreamDecoder>> StreamDecoder::open(const AVStream& stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) return base::fail(av_error(AVERROR_DECODER_NOT_FOUND));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame = make_frame();
    if (!context || !frame) return base::fail(av_error(AVERROR(ENOMEM)));
    if (const int err = avcodec_parameters_to_context(context.get(), stream.codecpar); err < 0)
        return base::fail(av_error(err));
    context->pkt_timebase = stream.time_base;
    context->thread_count = threads;
    if (const int err = avcodec_open2(context.get(), codec, nullptr); err < 0) return base::fail(av_error(err));
    return std::unique_ptr<StreamDecoder>(new StreamDecoder(std::move(context), std::move(frame), stream.time_base));
}

base::Status StreamDecoder::decode(const AVPacket* packet, const std::function<base::Status(AVFrame&)>& each) {
    int err = avcodec_send_packet(codec_.get(), packet);
    if (err < 0 && err != AVERROR_EOF && err != AVERROR_INVALIDDATA) return base::fail(av_error(err));
    while ((err = avcodec_receive_frame(codec_.get(), frame_.get())) >= 0) {
        auto handled = each(*frame_);
        av_frame_unref(frame_.get());
        if (!handled) return handled;
    }
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF && err != AVERROR_INVALIDDATA) return base::fail(av_error(err));
    return {};
}

int64_t frame_time(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

PcmView pcm_of(const AVFrame& frame) {
    return {AVSampleFormat(frame.format), frame.sample_rate, frame.ch_layout.nb_channels, frame.nb_samples,
            frame.extended_data};
}

}  // namespace platform::media::ffmpeg
