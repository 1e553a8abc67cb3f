#pragma once
// Loading pictures for display: the size from the file's header, and a copy
// decoded at reduced size (shrink-on-load), turned and fitted into a box.
#include "imaging/fit_in_box.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace core {

// Width and height in pixels as stored (no orientation applied), or nothing
// when the file is not a picture libvips can read.
std::optional<PictureSize> pictureSize(const std::filesystem::path& path);

struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top-down, no padding
};

// The picture turned clockwise by `angle` (90, 180, 270; other values leave it
// unturned) and scaled to fitInBox(turned size, box). Shrink-on-load makes
// this fast for large photos. Nothing when the file cannot be decoded or the
// fitted size has a zero side. EXIF orientation is ignored: the angle is the
// only rotation. Transparent parts are put on white.
std::optional<DecodedPicture> decodePictureFitted(const std::filesystem::path& path, int32_t angle,
                                                  int32_t boxWidth, int32_t boxHeight);

}  // namespace core
