#pragma once
// The libvips side of a picture set: one decode of the source and, for each
// gallery size, a pipeline (scale, then turn) that gives exactly the fitted
// size. Kept apart from picture_set.h so that only the imaging module sees
// libvips types.
#include "imaging/fit_in_box.h"
#include "imaging/picture_set.h"  // kDisplayBox
#include "settings/settings.h"

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>

namespace core {

enum class PictureKind { Small, Medium, Tile, Display, Large };

struct PlannedSize {
    PictureSize size;            // the fitted size; a 0 side means no file
    std::optional<int> quality;  // nothing: the encoder's default quality
};

class PictureSetPlan {
public:
    // Receives each size in turn: the picture is exactly `planned.size`,
    // turned, and only valid during the call; nullptr for a size with a 0 side.
    using Consumer = std::function<void(PictureKind kind, const PlannedSize& planned, const vips::VImage* picture)>;

    // Decodes the source and hands every size to `consumer`: the large one
    // first (when there is one), then small, medium, the tile copy and the
    // display copy (each when there is one). Call once; throws
    // vips::VError when decoding fails part-way.
    void produce(const Consumer& consumer);

    const PlannedSize& small() const { return m_small; }
    const PlannedSize& medium() const { return m_medium; }
    const std::optional<PlannedSize>& tile() const { return m_tile; }
    const std::optional<PlannedSize>& display() const { return m_display; }
    const std::optional<PlannedSize>& large() const { return m_large; }

private:
    friend std::optional<PictureSetPlan> planPictureSet(const std::filesystem::path&, const Settings&, int32_t);

    vips::VImage m_source;  // opened for one sequential decode
    int32_t m_angle = 0;
    bool m_largeIsFull = false;  // DefaultImg: the whole turned picture
    PlannedSize m_small;
    PlannedSize m_medium;
    std::optional<PlannedSize> m_tile;     // only when bigger than the medium copy and smaller than the picture
    std::optional<PlannedSize> m_display;  // only when the large copy is bigger than kDisplayBox
    std::optional<PlannedSize> m_large;
};

// Opens `source` (header only) and fits the sizes of `settings` to the
// picture turned by `angle`; a large copy bigger than kDisplayBox also gets a
// display copy fitted into that box, at the large copy's quality; a picture
// bigger than kTileBox whose medium copy is smaller than that gets a tile copy
// fitted into it, at the medium copy's quality. When the
// large picture is not the full one, a JPEG is decoded at 1/2, 1/4 or 1/8
// size as long as that still leaves twice the largest output size. Nothing when the source is not a picture.
// Safe to call from several threads at once; each plan is used by one.
std::optional<PictureSetPlan> planPictureSet(const std::filesystem::path& source, const Settings& settings,
                                             int32_t angle);

// The largest JPEG shrink-on-load factor (1, 2, 4 or 8) that decodes a
// width x height picture to at least twice every `targets` size (as stored,
// before any turn).
int jpegShrinkFactor(int32_t width, int32_t height, std::initializer_list<PictureSize> targets);

}  // namespace core
