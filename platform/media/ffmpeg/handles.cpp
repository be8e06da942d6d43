/*
 * Routes FFmpeg's log lines into the program's log under a length cap and a per-minute limit, and
 * gives error texts, local file URLs and the allocations each encoder starts from.
 */
#include "platform/media/ffmpeg/handles.h"

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string_view>

#include "base/log_text.h"

namespace platform::media::ffmpeg {

namespace {

constexpr std::size_t kLibraryLineLimit = 300;
constexpr int kLibraryLinesPerMinute = 60;

// FFmpeg's lines go through the program's log: escaped, each cut to a bounded length, and at most
// so many a minute, so a file built to make the demuxers talk cannot fill the log.
void log_library_line(void* context, int level, const char* format, va_list args) {
    // The callback replaces FFmpeg's default printer, so the level filter set in
    // quiet_library_logs is applied here.
    if (level > av_log_get_level()) return;
    static std::mutex mutex;
    static auto window_start = std::chrono::steady_clock::now();
    static int in_window = 0;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        // The window is fixed, not sliding: its minute starts at the first line after the last
        // reset.
        if (now - window_start >= std::chrono::minutes(1)) {
            window_start = now;
            in_window = 0;
        }
        if (++in_window > kLibraryLinesPerMinute) {
            if (in_window == kLibraryLinesPerMinute + 1) base::log_line("[ffmpeg] further lines this minute dropped");
            return;
        }
    }
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.size() > kLibraryLineLimit) text = text.substr(0, kLibraryLineLimit);
    base::log_line("[ffmpeg] ", text);
}

}  // namespace

void quiet_library_logs() {
    static std::once_flag once;
    // call_once keeps the level and callback set once even when entry points call this
    // concurrently.
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(log_library_line);
    });
}

std::string file_url(const std::filesystem::path& path) {
    return "file:" + path.string();
}

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

base::Result<EncoderParts> encoder_parts(const AVCodec* codec, const char* name) {
    if (!codec) return base::fail(name, " encoder not available");
    EncoderParts parts{CodecContextPtr(avcodec_alloc_context3(codec)), make_frame(), make_packet()};
    // Any failed allocation reads as out of memory; the parts already made are freed by their
    // owners on return.
    if (!parts.codec || !parts.frame || !parts.packet) return base::fail(av_error(AVERROR(ENOMEM)));
    return parts;
}

}  // namespace platform::media::ffmpeg
