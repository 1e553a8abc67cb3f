#pragma once
// A movie's rotation: phones record portrait movies as landscape frames and
// store, in the stream's display matrix, how a player must turn them.
#include "ffmpeg/ffmpeg_handles.h"

#include <cstdint>

namespace core::ffmpeg {

// The clockwise quarter turn (0, 90, 180 or 270) that shows the stream's
// frames upright, from its display matrix; 0 without one. Angles between
// quarter turns go to the nearest one.
int32_t displayQuarterTurn(const AVStream* stream);

}  // namespace core::ffmpeg
