#pragma once
// Pictures for the imaging tests, made and read back with libvips so that
// any size (odd, 1 pixel wide) and any metadata can be produced exactly.
#include "imaging/fit_in_box.h"

#include <vips/vips8>

#include <filesystem>
#include <optional>

namespace imaging_test {

// A smooth colour gradient, `width` x `height`, written as JPEG (or whatever
// the extension says). `orientation` (1..8) stores an EXIF orientation tag.
void writeGradientPicture(const std::filesystem::path& path, int width, int height,
                          std::optional<int> orientation = std::nullopt);

// A dark picture with a bright block covering the top-left quarter's corner
// (width/4 x height/4), to see where a turn moves it.
void writeMarkedCornerPicture(const std::filesystem::path& path, int width, int height);

// Sharp-edged squares of `period` pixels, bright and dark in turn: a
// scaling error of a fraction of an output pixel shows along every edge.
void writeCheckerPicture(const std::filesystem::path& path, int width, int height, int period);

// The picture's size read back with libvips, or nothing when it is not one.
std::optional<core::PictureSize> decodedSize(const std::filesystem::path& path);

enum class Corner { TopLeft, TopRight, BottomRight, BottomLeft };
// The corner whose 1/4 x 1/4 area is brightest.
Corner brightestCorner(const std::filesystem::path& path);

// Whether the JPEG carries EXIF, XMP, IPTC or an ICC profile.
bool hasMetadata(const std::filesystem::path& path);

}  // namespace imaging_test
