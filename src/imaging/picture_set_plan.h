#pragma once
// The libvips side of a picture set: one decode of the source, and for each
// gallery size a lazy pipeline (scale, then turn) that produces exactly the
// fitted size. Encoding the pipelines does the remaining work. Kept apart
// from picture_set.h so that only the imaging module sees libvips types.
#include "imaging/fit_in_box.h"
#include "settings/settings.h"

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace core {

struct PlannedPicture {
    PictureSize size;                   // the fitted size; a 0 side means no file
    std::optional<vips::VImage> image;  // exactly `size`, turned; empty for a 0 side
    std::optional<int> quality;         // nothing: the encoder's default quality
};

struct PictureSetPlan {
    PlannedPicture small;
    PlannedPicture medium;
    std::optional<PlannedPicture> large;  // nothing with NoImg (or an unknown mode)
};

// Decodes `source` once into memory and plans the three sizes from the turned
// full picture. When the large picture is not the full one, a JPEG is decoded
// at 1/2, 1/4 or 1/8 size as long as that still leaves twice the largest
// output size, which makes the decode several times cheaper. Nothing when the
// source cannot be decoded. Safe to call from several threads at once.
std::optional<PictureSetPlan> planPictureSet(const std::filesystem::path& source, const Settings& settings,
                                             int32_t angle);

// The largest JPEG shrink-on-load factor (1, 2, 4 or 8) that decodes a
// width x height picture to at least twice every `targets` size (as stored,
// before any turn).
int jpegShrinkFactor(int32_t width, int32_t height, std::initializer_list<PictureSize> targets);

}  // namespace core
