#include "platform/media/ffmpeg/handles.h"

#include <mutex>

namespace platform::media::ffmpeg {

void quiet_library_logs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace platform::media::ffmpeg
