#pragma once
// Quarter turns of decoded pictures, for outputs that cannot store a
// rotation and so must show the movie upright in its pixels.
#include "ffmpeg/ffmpeg_handles.h"

namespace core {

// True when turnPicture can turn pictures of this format: planar, one byte
// a sample, chroma subsampled alike in both directions (yuv420p, yuv444p, gray).
bool canTurn(AVPixelFormat format);

// Writes `source` turned clockwise by `degrees` (90, 180 or 270) into
// `target`, which has the turned size and the same format and is writable.
// False for a format canTurn refuses or sizes that do not match.
bool turnPicture(const AVFrame& source, AVFrame& target, int degrees);

}  // namespace core
