#include "imaging/fit_in_box.h"

namespace core {

PictureSize fitInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
    if (height <= 0 || boxHeight <= 0) return {};
    const double ratio = static_cast<double>(width) / height;
    const double boxRatio = static_cast<double>(boxWidth) / boxHeight;
    if (boxRatio >= ratio) return {static_cast<int32_t>(ratio * boxHeight), boxHeight};
    return {boxWidth, static_cast<int32_t>(boxWidth / ratio)};
}

}  // namespace core
