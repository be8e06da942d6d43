#include "platform/media/ffmpeg/movie_muxer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "base/files.h"

namespace platform::media::ffmpeg {

namespace {

uint32_t read_be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool write_be32(int fd, off_t at, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return ::pwrite(fd, bytes, 4, at) == 4;
}

// The fragment at `from` (a movie fragment box and its media box, after the movie's header
// when the failed write was the first fragment's) reaches only to `end`: the write that should
// have finished it failed. Its track runs are shortened to the samples that are whole in the
// file and its media box to their bytes, in place, so no byte more is needed on a full disk.
// Answers where the file ends now: after the last whole sample, or at `from` when the fragment's
// boxes are not there to shorten (then it goes whole).
off_t keep_whole_samples(int fd, off_t from, off_t end) {
    off_t fragment = from;
    for (;;) {
        uint8_t header[8];
        if (end - fragment < 8 || ::pread(fd, header, 8, fragment) != 8) return from;
        const off_t size = off_t(header[0]) << 24 | off_t(header[1]) << 16 | off_t(header[2]) << 8 | header[3];
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "moof") break;
        if ((type != "ftyp" && type != "moov" && type != "free") || size < 8 || fragment + size > end) return from;
        fragment += size;
    }
    constexpr off_t kMostRead = 1 << 20;  // a fragment box lists a few hundred samples at most
    std::vector<uint8_t> b(size_t(std::min(end - fragment, kMostRead)));
    if (b.size() < 16 || ::pread(fd, b.data(), b.size(), fragment) != ssize_t(b.size())) return from;
    const size_t moof_size = read_be32(b, 0);
    if (std::memcmp(&b[4], "moof", 4) != 0 || moof_size < 8 || moof_size + 16 > b.size()) return from;
    const size_t mdat = moof_size;
    if (std::memcmp(&b[mdat + 4], "mdat", 4) != 0) return from;
    const bool wide_mdat = read_be32(b, mdat) == 1;
    const off_t data_start = fragment + off_t(mdat + (wide_mdat ? 16 : 8));
    off_t kept_end = data_start;

    struct Shortened {
        off_t count_at;
        uint32_t count;
    };
    std::vector<Shortened> runs;
    // Children of a box: (type, body start, box end) within [begin, stop).
    const auto children = [&](size_t begin, size_t stop, auto each) {
        for (size_t at = begin; at + 8 <= stop;) {
            const size_t size = read_be32(b, at);
            if (size < 8 || at + size > stop) return false;
            if (!each(std::string_view(reinterpret_cast<const char*>(&b[at + 4]), 4), at + 8, at + size)) return false;
            at += size;
        }
        return true;
    };
    const bool read_all = children(8, moof_size, [&](std::string_view type, size_t body, size_t box_end) {
        if (type != "traf") return true;
        off_t base = fragment;
        uint32_t default_size = 0;
        bool has_default_size = false;
        return children(body, box_end, [&](std::string_view leaf, size_t at, size_t leaf_end) {
            if (leaf_end - at < 8) return false;
            const uint32_t flags = read_be32(b, at) & 0xFFFFFF;
            if (leaf == "tfhd") {
                size_t field = at + 8;
                if (flags & 0x1) {
                    if (field + 8 > leaf_end) return false;
                    base = off_t(uint64_t(read_be32(b, field)) << 32 | read_be32(b, field + 4));
                    field += 8;
                }
                if (flags & 0x2) field += 4;
                if (flags & 0x8) field += 4;
                if (flags & 0x10) {
                    if (field + 4 > leaf_end) return false;
                    default_size = read_be32(b, field);
                    has_default_size = true;
                }
                return true;
            }
            if (leaf != "trun") return true;
            // Without a data offset a run follows the one before: not written here.
            if (!(flags & 0x1) || (!(flags & 0x200) && !has_default_size)) return false;
            const uint32_t count = read_be32(b, at + 4);
            off_t sample = base + off_t(int32_t(read_be32(b, at + 8)));
            size_t field = at + 12 + ((flags & 0x4) ? 4 : 0);
            const size_t per_sample = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) + ((flags & 0x400) != 0) +
                                           ((flags & 0x800) != 0));
            if (field + size_t(count) * per_sample > leaf_end) return false;
            uint32_t whole = 0;
            for (; whole < count; ++whole, field += per_sample) {
                const size_t size_field = field + ((flags & 0x100) ? 4 : 0);
                const off_t size = (flags & 0x200) ? read_be32(b, size_field) : default_size;
                if (sample < data_start || sample + size > end) break;
                sample += size;
                kept_end = std::max(kept_end, sample);
            }
            runs.push_back({fragment + off_t(at + 4), whole});
            return true;
        });
    });
    if (!read_all || kept_end == data_start) return from;
    for (const auto& run : runs)
        if (!write_be32(fd, run.count_at, run.count)) return from;
    const uint64_t mdat_size = uint64_t(kept_end - (fragment + off_t(mdat)));
    const bool written = wide_mdat ? write_be32(fd, fragment + off_t(mdat) + 8, uint32_t(mdat_size >> 32)) &&
                                         write_be32(fd, fragment + off_t(mdat) + 12, uint32_t(mdat_size))
                                   : write_be32(fd, fragment + off_t(mdat), uint32_t(mdat_size));
    return written ? kept_end : fragment;
}

// The movie's file at `name`, made new: a regular file or a link already there goes first (the
// link itself, never what it names), so nothing planted at the name is written through. A device
// or FIFO there is opened as it is, without waiting (a test's /dev/full).
base::Result<base::Fd> replace_entry(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
            if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return base::fail(base::last_os_error());
        } else if (!S_ISDIR(info.st_mode)) {
            base::Fd fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd) return base::fail(base::last_os_error());
            return fd;
        }
    }
    return base::create_new_file(folder, name, O_RDWR, 0644);
}

}  // namespace

// The file behind the muxer's I/O. The mutex makes a write and `shut` exclusive,
// so after `shut` returns no write is in flight and none will start.
struct MovieMuxer::Gate {
    std::mutex mutex;
    int fd = -1;
    std::filesystem::path path;
    // Fragmented movies: where the last complete fragment ends. A write that fails (a full disk)
    // leaves the fragment after it whole with the samples that fit, or cuts it off, so the movie
    // ends with a whole fragment and plays to its end.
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
        struct stat info {};
        if (::fstat(fd, &info) != 0) return;
        const off_t end = info.st_size > complete_end ? keep_whole_samples(fd, complete_end, info.st_size) : complete_end;
        if (::ftruncate(fd, end) == 0) ::lseek(fd, end, SEEK_SET);
        complete_end = end;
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

// The smallest time scale in which every track's times are whole (a track counts in its sample
// rate, or its time base's units); 0 when that does not fit the file's 32-bit field.
int64_t common_timescale(const AVFormatContext& context) {
    int64_t scale = 1;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        const int64_t own = stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream.codecpar->sample_rate > 0
                                ? stream.codecpar->sample_rate
                                : stream.time_base.den;
        if (own <= 0) return 0;
        scale = std::lcm(scale, own);
        if (scale > std::numeric_limits<int32_t>::max()) return 0;
    }
    return scale;
}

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
    auto folder = base::open_folder_of(path);
    if (!folder) return std::unexpected(folder.error());
    auto file = replace_entry(folder->get(), path.filename().string());
    if (!file) return std::unexpected(file.error());
    auto muxer = create_in(std::move(*file), container);
    if (muxer) (*muxer)->gate_->path = path;
    return muxer;
}

base::Result<std::unique_ptr<MovieMuxer>> MovieMuxer::create_in(base::Fd file, Container container) {
    auto gate = std::make_unique<Gate>();
    gate->fd = file.release();

    AVFormatContext* context = nullptr;
    if (const int err = avformat_alloc_output_context2(&context, nullptr, format_name(container), nullptr); err < 0)
        return base::fail(av_error(err));
    // Fast start reopens the file by its name to move the data behind the index: by the
    // descriptor's own link, so the bytes read are this file's whatever became of its name or
    // folder since.
    context->url = av_strdup(file_url("/proc/self/fd/" + std::to_string(gate->fd)).c_str());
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
        // The muxer's own default is milliseconds: an AAC track's end rounded up to one.
        if (exact_edits_)
            if (const int64_t scale = common_timescale(*context_); scale > 0)
                av_dict_set_int(&raw, "movie_timescale", scale, 0);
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
    if (gate_->path.empty()) {
        release_context();  // what the muxer still holds is dropped, not flushed
        std::lock_guard lock(gate_->mutex);
        if (gate_->fd >= 0) (void)::ftruncate(gate_->fd, 0);
    }
    close_without_trailer();
    if (gate_->path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(gate_->path, ignored);
}

}  // namespace platform::media::ffmpeg
