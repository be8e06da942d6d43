#include "platform/media/ffmpeg/handles.h"

#include <mutex>

namespace platform::media::ffmpeg {

void quiet_library_logs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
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
    if (!parts.codec || !parts.frame || !parts.packet) return base::fail(av_error(AVERROR(ENOMEM)));
    return parts;
}

}  // namespace platform::media::ffmpeg
