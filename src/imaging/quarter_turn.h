#pragma once
// The album's rotation angle: 90, 180 and 270 turn a picture clockwise by that
// many degrees; every other value leaves it as stored.
#include <vips/vips8>

#include <cstdint>

namespace core {

inline bool turnsPicture(int32_t angle) { return angle == 90 || angle == 180 || angle == 270; }

// A quarter turn swaps the picture's width and height.
inline bool swapsSides(int32_t angle) { return angle == 90 || angle == 270; }

inline VipsAngle vipsAngleFor(int32_t angle) {
    switch (angle) {
        case 90: return VIPS_ANGLE_D90;
        case 180: return VIPS_ANGLE_D180;
        case 270: return VIPS_ANGLE_D270;
        default: return VIPS_ANGLE_D0;
    }
}

}  // namespace core
