#pragma once
#include <cstdint>

namespace core {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// Fits a picture into a box keeping its aspect ratio, enlarging small pictures.
// Sizes are truncated toward zero, so a 3:2 photo in 400 x 300 gives 400 x 266.
// A source or box without height gives 0 x 0.
PictureSize fitInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

}  // namespace core
