// The movie-probe role on libavformat: header durations checked against the
// sample index and the file's size.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media/ffmpeg/decoding.h"
#include "platform/media/ffmpeg/handles.h"
#include "platform/media/movie_probe.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

double seconds_of(int64_t value, AVRational time_base) {
    return double(value) * av_q2d(time_base);
}

bool counts(const AVStream& stream) {
    return !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Where a track starts: its first indexed sample (encoder priming may start
// before zero), else the header's start, else zero.
double start_of(AVStream& stream) {
    const int count = avformat_index_get_entries_count(&stream);
    const AVIndexEntry* first = count > 0 ? avformat_index_get_entry(&stream, 0) : nullptr;
    if (first) return seconds_of(first->timestamp, stream.time_base);
    return stream.start_time != AV_NOPTS_VALUE ? seconds_of(stream.start_time, stream.time_base) : 0.0;
}

// A track's span from time zero up to `end`; what comes before zero does not count.
double span(double start, double end) {
    return std::max(0.0, end - std::max(start, 0.0));
}

bool indexed_past_end(AVStream& stream, int64_t file_size) {
    const int count = avformat_index_get_entries_count(&stream);
    for (int i = count - 1; i >= 0; --i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (entry && entry->pos + entry->size > file_size) return true;
    }
    return false;
}

// Reads every packet the way a remux or a player would, until the first one
// the file cannot deliver, and answers where each track got to.
std::vector<double> scanned_ends(AVFormatContext& input) {
    std::vector<double> ends(input.nb_streams, 0.0);
    PacketPtr packet = make_packet();
    if (!packet) return ends;
    while (av_read_frame(&input, packet.get()) >= 0) {
        const AVStream& stream = *input.streams[packet->stream_index];
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_CORRUPT))
            ends[size_t(packet->stream_index)] =
                std::max(ends[size_t(packet->stream_index)], seconds_of(pts + packet->duration, stream.time_base));
        av_packet_unref(packet.get());
    }
    return ends;
}

}  // namespace

base::Result<MovieDurations> probe_durations(const std::filesystem::path& path) {
    quiet_library_logs();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return base::fail(base::last_os_error());
    auto opened = open_container(path);
    if (!opened) return std::unexpected(opened.error());
    InputPtr input = std::move(*opened);

    MovieDurations out;
    std::vector<double> starts(input->nb_streams), ends(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream& stream = *input->streams[i];
        starts[i] = start_of(stream);
        const double length = stream.duration == AV_NOPTS_VALUE ? 0.0 : seconds_of(stream.duration, stream.time_base);
        ends[i] = starts[i] + length;
        out.truncated = out.truncated || (counts(stream) && indexed_past_end(stream, info.st_size));
    }
    // The header describes samples the file does not hold: trust the packets.
    if (out.truncated) ends = scanned_ends(*input);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream& stream = *input->streams[i];
        if (!counts(stream)) continue;
        const double seconds = span(starts[i], ends[i]);
        out.movie_seconds = std::max(out.movie_seconds, seconds);
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !out.video_seconds) out.video_seconds = seconds;
    }
    return out;
}

}  // namespace platform::media
