// The movie-probe role on libavformat: header durations checked against the
// sample index and the file's size.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "platform/media/ffmpeg/handles.h"
#include "platform/media/movie_probe.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

struct TrackSpan {
    double seconds = 0;
    bool truncated = false;
};

double seconds_of(int64_t value, AVRational time_base) {
    return double(value) * av_q2d(time_base);
}

// A track's span from time zero (encoder priming before zero does not
// count): to its header end, or to the first sample not wholly in the file.
TrackSpan readable_span(AVStream& stream, int64_t file_size) {
    const int count = avformat_index_get_entries_count(&stream);
    const AVIndexEntry* first = count > 0 ? avformat_index_get_entry(&stream, 0) : nullptr;
    const double start = first                                 ? seconds_of(first->timestamp, stream.time_base)
                         : stream.start_time != AV_NOPTS_VALUE ? seconds_of(stream.start_time, stream.time_base)
                                                               : 0.0;
    const double length = stream.duration == AV_NOPTS_VALUE ? 0.0 : seconds_of(stream.duration, stream.time_base);
    const double header = std::max(0.0, start + length - std::max(start, 0.0));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (entry && entry->pos + entry->size > file_size) {
            const double cut = seconds_of(entry->timestamp, stream.time_base) - std::max(start, 0.0);
            return {std::clamp(cut, 0.0, header), true};
        }
    }
    return {header, false};
}

}  // namespace

base::Result<MovieDurations> probe_durations(const std::filesystem::path& path) {
    quiet_library_logs();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return base::fail(base::last_os_error());
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); err < 0)
        return base::fail(av_error(err));
    InputPtr input(raw);

    MovieDurations out;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream& stream = *input->streams[i];
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        const TrackSpan span = readable_span(stream, info.st_size);
        out.movie_seconds = std::max(out.movie_seconds, span.seconds);
        out.truncated = out.truncated || span.truncated;
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !out.video_seconds)
            out.video_seconds = span.seconds;
    }
    return out;
}

}  // namespace platform::media
