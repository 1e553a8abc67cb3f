#include "ffmpeg/display_rotation.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

namespace core::ffmpeg {

int32_t displayQuarterTurn(const AVStream* stream) {
    if (!stream) return 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    // The matrix gives the counter-clockwise angle; a player turns clockwise by its negative.
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    const long quarters = std::lround(-counterClockwise / 90.0);
    return static_cast<int32_t>(((quarters % 4) + 4) % 4 * 90);
}

}  // namespace core::ffmpeg
