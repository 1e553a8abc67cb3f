#include "imaging/fit_in_box.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

// Truncates toward zero like a plain cast, but a side beyond int32 (an absurd
// box from a damaged settings file) saturates instead of being undefined.
int32_t truncatedSide(double side) {
    if (std::isnan(side)) return 0;
    if (side >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (side <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(side);
}

}  // namespace

PictureSize fitInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
    if (height <= 0 || boxHeight <= 0) return {};
    const double ratio = static_cast<double>(width) / height;
    const double boxRatio = static_cast<double>(boxWidth) / boxHeight;
    if (boxRatio >= ratio) return {truncatedSide(ratio * boxHeight), boxHeight};
    return {boxWidth, truncatedSide(boxWidth / ratio)};
}

}  // namespace core
