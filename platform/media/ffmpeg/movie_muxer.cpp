#include "platform/media/ffmpeg/movie_muxer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace platform::media::ffmpeg {

// The file behind the muxer's I/O. The mutex makes a write and `shut` exclusive,
// so after `shut` returns no write is in flight and none will start.
struct MovieMuxer::Gate {
    std::mutex mutex;
    int fd = -1;
    std::filesystem::path path;
    // Fragmented movies: where the last complete fragment ends. A write that fails (a full disk)
    // cuts the file back to it, so the movie ends with a whole fragment and plays to its end.
    off_t complete_end = -1;

    void mark_complete() {
        std::lock_guard lock(mutex);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0) complete_end = info.st_size;
    }

    void shut() {
        std::lock_guard lock(mutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Gate() { shut(); }

    static int write(void* opaque, uint8_t* bytes, int size) {
        auto& gate = *static_cast<Gate*>(opaque);
        std::lock_guard lock(gate.mutex);
        if (gate.fd < 0) return AVERROR(EPIPE);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(gate.fd, bytes + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                gate.drop_partial_fragment();
                return AVERROR(error);
            }
            done += static_cast<int>(n);
        }
        return size;
    }

    // Called with the mutex held.
    void drop_partial_fragment() {
        if (complete_end < 0) return;
        if (::ftruncate(fd, complete_end) == 0) ::lseek(fd, complete_end, SEEK_SET);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto& gate = *static_cast<Gate*>(opaque);
        std::lock_guard lock(gate.mutex);
        if (gate.fd < 0) return AVERROR(EPIPE);
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            if (::fstat(gate.fd, &info) != 0) return AVERROR(errno);
            return info.st_size;
        }
        const off_t at = ::lseek(gate.fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }
};

namespace {

constexpr int kIoBufferSize = 64 * 1024;

const char* format_name(Container container) {
    switch (container) {
        case Container::Mpeg4: return "mp4";
        case Container::Mpeg4Audio: return "ipod";
        case Container::QuickTime: break;
    }
    return "mov";
}

}  // namespace

base::Result<std::unique_ptr<MovieMuxer>> MovieMuxer::create(const std::filesystem::path& path, Container container) {
    auto gate = std::make_unique<Gate>();
    gate->path = path;
    gate->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (gate->fd < 0) return base::fail(base::last_os_error());

    AVFormatContext* context = nullptr;
    if (const int err = avformat_alloc_output_context2(&context, nullptr, format_name(container), nullptr); err < 0)
        return base::fail(av_error(err));
    // Fast start reopens the file by its name to move the data behind the index:
    // as a local file, whatever the name looks like.
    context->url = av_strdup(file_url(path).c_str());
    context->protocol_whitelist = av_strdup(kLocalProtocols);
    auto muxer = std::unique_ptr<MovieMuxer>(new MovieMuxer(std::move(gate), context));

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return base::fail(av_error(AVERROR(ENOMEM)));
    context->pb = avio_alloc_context(buffer, kIoBufferSize, 1, muxer->gate_.get(), nullptr,
                                     &Gate::write, &Gate::seek);
    if (!context->pb) {
        av_free(buffer);
        return base::fail(av_error(AVERROR(ENOMEM)));
    }
    context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    return muxer;
}

MovieMuxer::MovieMuxer(std::unique_ptr<Gate> gate, AVFormatContext* context)
    : gate_(std::move(gate)), context_(context) {}

MovieMuxer::~MovieMuxer() {
    close_without_trailer();
}

void MovieMuxer::release_context() {
    if (!context_) return;
    if (context_->pb) {
        av_freep(&context_->pb->buffer);
        avio_context_free(&context_->pb);
    }
    avformat_free_context(context_);
    context_ = nullptr;
}

base::Result<int> MovieMuxer::add_stream(const AVCodecContext& encoder) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream) return base::fail(av_error(AVERROR(ENOMEM)));
    if (const int err = avcodec_parameters_from_context(stream->codecpar, &encoder); err < 0)
        return base::fail(av_error(err));
    stream->time_base = encoder.time_base;
    return stream->index;
}

base::Result<int> MovieMuxer::add_stream(const AVCodecParameters& parameters, AVRational time_base) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream) return base::fail(av_error(AVERROR(ENOMEM)));
    if (const int err = avcodec_parameters_copy(stream->codecpar, &parameters); err < 0)
        return base::fail(av_error(err));
    stream->codecpar->codec_tag = 0;
    stream->time_base = time_base;
    return stream->index;
}

void MovieMuxer::copy_side_data(int stream, const AVStream& from) {
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& data = from.side_data[i];
        uint8_t* copy = av_stream_new_side_data(context_->streams[stream], data.type, data.size);
        if (copy) std::memcpy(copy, data.data, data.size);
    }
}

base::Status MovieMuxer::start(bool fragmented, bool fast_start) {
    fragmented_ = fragmented;
    AVDictionary* raw = nullptr;
    if (fragmented) {
        // delay_moov: the moov waits for the first fragment so the AAC
        // priming lands in an edit list instead of shifting the video.
        av_dict_set(&raw, "movflags", "+frag_keyframe+empty_moov+default_base_moof+delay_moov", 0);
        // Audio alone has no key frames to cut at: its fragments close every 2 s of media.
        if (!has_video()) av_dict_set(&raw, "frag_duration", "2000000", 0);
    } else {
        // A plain file is only readable once finished: no need to push every
        // packet to the file as it is written.
        context_->flags &= ~AVFMT_FLAG_FLUSH_PACKETS;
        if (fast_start) av_dict_set(&raw, "movflags", "+faststart", 0);
    }
    std::unique_ptr<AVDictionary, DictFree> options(raw);
    AVDictionary* pass = options.release();
    const int err = avformat_write_header(context_, &pass);
    options.reset(pass);
    if (err < 0) return base::fail(av_error(err));
    return {};
}

bool MovieMuxer::has_video() const {
    for (unsigned i = 0; i < context_->nb_streams; ++i)
        if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return true;
    return false;
}

AVRational MovieMuxer::stream_time_base(int stream) const {
    return context_->streams[stream]->time_base;
}

base::Status MovieMuxer::write(AVPacket& packet, int stream, AVRational time_base) {
    if (!context_) return base::fail(av_error(AVERROR(EPIPE)));
    packet.stream_index = stream;
    av_packet_rescale_ts(&packet, time_base, context_->streams[stream]->time_base);
    const int err = av_write_frame(context_, &packet);
    av_packet_unref(&packet);
    if (err < 0) return base::fail(av_error(err));
    note_written();
    return {};
}

// A fragmented muxer keeps a fragment's samples in memory and writes the fragment whole when it
// closes, each write flushed to the file: after a write that succeeded the file ends where a
// fragment ends.
void MovieMuxer::note_written() {
    if (fragmented_ && context_->pb && context_->pb->error >= 0) gate_->mark_complete();
}

base::Status MovieMuxer::cut_fragment() {
    if (!context_) return base::fail(av_error(AVERROR(EPIPE)));
    // The first cut of a delayed header writes only the header: the fragment needs a second.
    for (int cuts = header_written_ ? 1 : 2; cuts > 0; --cuts)
        if (const int err = av_write_frame(context_, nullptr); err < 0) return base::fail(av_error(err));
    header_written_ = true;
    note_written();
    return {};
}

base::Status MovieMuxer::finish() {
    if (!context_) return base::fail(av_error(AVERROR(EPIPE)));
    int err = av_write_trailer(context_);
    avio_flush(context_->pb);
    if (err >= 0 && context_->pb->error < 0) err = context_->pb->error;
    release_context();
    gate_->shut();
    if (err < 0) return base::fail(av_error(err));
    return {};
}

void MovieMuxer::close_without_trailer() {
    if (context_ && context_->pb) avio_flush(context_->pb);
    release_context();
    gate_->shut();
}

void MovieMuxer::abandon() {
    gate_->shut();
}

void MovieMuxer::discard() {
    close_without_trailer();
    std::error_code ignored;
    std::filesystem::remove(gate_->path, ignored);
}

}  // namespace platform::media::ffmpeg
