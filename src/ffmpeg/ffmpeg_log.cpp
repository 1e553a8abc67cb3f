#include "ffmpeg/ffmpeg_log.h"

#include <cstdarg>
#include <cstdint>  // before the FFmpeg headers, which need its constant macros

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace core {

namespace {

void dropMessage(void*, int, const char*, va_list) {}

}  // namespace

void routeFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(dropMessage);
    });
}

}  // namespace core
