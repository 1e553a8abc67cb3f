/*
 * Builds a MovieSource from an opened input by asking the library for its best video and audio
 * streams. It then answers questions about the picture stream from that stream's codec parameters
 * and side data. Each query falls back to a neutral value (0, 0 x 0, 25 per second) when there is
 * no picture stream or the container leaves the value unknown.
 */
#include "convert/movie_source.h"

#include "ffmpeg/ffmpeg_input.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

namespace core {

MovieSource MovieSource::from(ffmpeg::InputContextPtr opened) {
    MovieSource source;
    source.context = std::move(opened);
    source.video = ffmpeg::bestStream(source.context.get(), AVMEDIA_TYPE_VIDEO);
    source.audio = ffmpeg::bestStream(source.context.get(), AVMEDIA_TYPE_AUDIO);
    return source;
}

PictureSize MovieSource::codedSize() const {
    const AVStream* stream = videoStream();
    if (!stream) return {};
    return {stream->codecpar->width, stream->codecpar->height};
}

int MovieSource::rotation() const {
    const AVStream* stream = videoStream();
    if (!stream) return 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit values; side data shorter than that cannot be read as one,
    // so it counts as no rotation.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const auto* values = reinterpret_cast<const int32_t*>(matrix);
    // A mirrored picture has a negative determinant; it is shown unturned rather than wrongly.
    if (static_cast<int64_t>(values[0]) * values[4] - static_cast<int64_t>(values[1]) * values[3] < 0) return 0;
    // The library gives the angle counterclockwise; players turn clockwise by its negative.
    const double angle = -av_display_rotation_get(values);
    if (std::isnan(angle)) return 0;
    // Rounds to the nearest quarter turn and accepts it only within one degree: 89.6 gives quarter
    // 1 and is kept, while 45 also rounds to quarter 1 but lies 45 degrees off, so 0 is returned.
    const long quarter = std::lround(angle / 90.0);
    if (std::fabs(angle - 90.0 * static_cast<double>(quarter)) > 1.0) return 0;
    // The remainder is brought into 0..3 for negative quarters too: -90 gives quarter -1, and (-1
    // % 4 + 4) % 4 = 3, so 270.
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

PictureSize MovieSource::shownSize() const {
    const PictureSize coded = codedSize();
    const int turn = rotation();
    return turn == 90 || turn == 270 ? PictureSize{coded.height, coded.width} : coded;
}

AVRational MovieSource::frameRate() const {
    const AVStream* stream = videoStream();
    if (!stream) return AVRational{25, 1};
    const AVRational rate = av_guess_frame_rate(context.get(), const_cast<AVStream*>(stream), nullptr);
    return rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1};
}

int64_t MovieSource::duration() const {
    return context->duration != AV_NOPTS_VALUE && context->duration > 0 ? context->duration : 0;
}

int64_t MovieSource::startTime() const {
    return context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
}

}  // namespace core
