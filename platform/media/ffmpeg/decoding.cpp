/*
 * Opens a local file for FFmpeg through a custom reader over a file descriptor and wraps the
 * decoding of one stream. open_container checks that the path is a regular file, then builds an
 * AVIOContext that reads through read_source and seek_source with a FileSource carrying the
 * descriptor. The demuxer is limited to a whitelist, "none" is given as the protocol whitelist,
 * and every further file is refused through io_open. free_file_source releases the reader's
 * buffer, context, descriptor and FileSource together. StreamDecoder::open builds a codec context
 * from the stream's parameters. decode sends one packet and passes each received frame to a
 * callback, unreferencing it afterwards.
 */
#include "platform/media/ffmpeg/decoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::media::ffmpeg {

namespace {

// The demuxers an input may be read with: movies, sound files and single pictures. None of them
// opens a second file; playlists, concat lists, image sequences and network formats are not here.
constexpr const char* kReadableFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mp3,aac,wav,w64,ogg,flac,aiff,caf,"
    "png_pipe,jpeg_pipe,webp_pipe,bmp_pipe,gif";
// The reader's buffer holds 64 KiB.
constexpr int kReadBlock = 1 << 16;

// Reached through the AVIOContext's opaque pointer; it is deleted, and its descriptor closed, only
// in free_file_source or open_container's early failure path.
struct FileSource {
    int fd = -1;
};

// Retries reads interrupted by signals. A read of 0 bytes becomes AVERROR_EOF, the way FFmpeg read
// callbacks report end of file; other errors become negative errno values.
int read_source(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<FileSource*>(opaque)->fd;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        return n == 0 ? AVERROR_EOF : int(n);
    }
}

// AVSEEK_SIZE answers the file size from fstat without moving the offset. The AVSEEK_FORCE bit is
// stripped before whence reaches lseek.
int64_t seek_source(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<FileSource*>(opaque)->fd;
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// A demuxer asking for another file (a reference, a playlist entry) gets none.
int refuse_second_file(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    // Every io_open request fails, so a demuxer can reach no file beyond this descriptor.
    return AVERROR(EPERM);
}

// The file opened without blocking (a FIFO or a device never holds the caller) and checked on the
// descriptor to be a regular file; then read as usual.
base::Result<int> open_regular(const std::filesystem::path& path) {
    // O_NONBLOCK keeps opening a FIFO or device from blocking before the type check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return base::fail(av_error(AVERROR(errno)));
    struct stat info {};
    // The check runs on the opened descriptor, so it judges the very object that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return base::fail("not a regular file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Reads go back to blocking; a failure to change the flags is ignored.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

void free_file_source(AVIOContext* io) {
    if (io == nullptr) return;
    // The opaque pointer is read before the context that holds it is freed. The buffer is freed
    // through io->buffer, the pointer the context currently holds.
    auto* source = static_cast<FileSource*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (source) {
        ::close(source->fd);
        delete source;
    }
}

base::Result<InputPtr> open_container(const std::filesystem::path& path) {
    quiet_library_logs();
    auto fd = open_regular(path);
    if (!fd) return std::unexpected(fd.error());
    // The descriptor passes into FileSource here, and from now on every failure path closes it.
    auto* source = new FileSource{*fd};
    // The buffer comes from av_malloc, as avio_alloc_context requires.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBlock));
    // Write flag 0 with no write callback makes the context read-only.
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kReadBlock, 0, source, read_source, nullptr, seek_source)
                             : nullptr;
    // No context exists yet, so buffer, descriptor and source are released by hand.
    if (io == nullptr) {
        av_free(buffer);
        ::close(source->fd);
        delete source;
        return base::fail(av_error(AVERROR(ENOMEM)));
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        // With the context built, free_file_source releases everything.
        free_file_source(io);
        return base::fail(av_error(AVERROR(ENOMEM)));
    }
    raw->pb = io;
    // Marks pb as supplied by the caller rather than opened by avformat.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = refuse_second_file;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kReadableFormats, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // On failure avformat_open_input frees the context but leaves the custom reader to us.
    const int err = avformat_open_input(&raw, nullptr, nullptr, &options);
    // Frees any options avformat_open_input left unused.
    av_dict_free(&options);
    if (err < 0) {
        free_file_source(io);
        return base::fail(av_error(err));
    }
    return InputPtr(raw);
}

base::Result<InputPtr> open_input(const std::filesystem::path& path) {
    auto input = open_container(path);
    if (!input) return input;
    // On failure the opened input is dropped with the returned error.
    if (const int err = avformat_find_stream_info(input->get(), nullptr); err < 0) return base::fail(av_error(err));
    return input;
}

bool is_video_track(const AVStream& stream) {
    // Video streams flagged as attached pictures (cover art) are excluded.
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
    // The decoder is told the stream's time base for packet timestamps.
    context->pkt_timebase = stream.time_base;
    // A thread count of 0 lets the library choose.
    context->thread_count = threads;
    if (const int err = avcodec_open2(context.get(), codec, nullptr); err < 0) return base::fail(av_error(err));
    return std::unique_ptr<StreamDecoder>(new StreamDecoder(std::move(context), std::move(frame), stream.time_base));
}

base::Status StreamDecoder::decode(const AVPacket* packet, const std::function<base::Status(AVFrame&)>& each) {
    int err = avcodec_send_packet(codec_.get(), packet);
    // AVERROR_EOF (already flushed) and damaged packets are tolerated, so frames still pending are
    // collected below.
    if (err < 0 && err != AVERROR_EOF && err != AVERROR_INVALIDDATA) return base::fail(av_error(err));
    while ((err = avcodec_receive_frame(codec_.get(), frame_.get())) >= 0) {
        auto handled = each(*frame_);
        // The frame is released even when the callback fails, so the next call starts with an
        // empty frame.
        av_frame_unref(frame_.get());
        if (!handled) return handled;
    }
    // EAGAIN means the decoder needs more input, the normal end of the loop.
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF && err != AVERROR_INVALIDDATA) return base::fail(av_error(err));
    return {};
}

int64_t frame_time(const AVFrame& frame) {
    // Prefers the best-effort timestamp and falls back to pts.
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

PcmView pcm_of(const AVFrame& frame) {
    // extended_data gives one plane per channel for planar formats and a single plane for
    // interleaved ones, matching PcmView.
    return {AVSampleFormat(frame.format), frame.sample_rate, frame.ch_layout.nb_channels, frame.nb_samples,
            frame.extended_data};
}

}  // namespace platform::media::ffmpeg
