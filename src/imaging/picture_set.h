#pragma once
// A gallery picture in its sizes: small in "p", medium in "w", large in "f",
// for a picture bigger than the tile box the tile copy in "t" and, for a
// large copy bigger than a screen, the display copy in "d" of the gallery
// folder, all under one file name.
//
// The work is split in two so that a build can encode the next picture on one
// thread while the previous one is written on another: encodePictureSet does
// everything CPU-heavy and touches no file but the source; writePictureSet
// only chooses names and writes bytes.
#include "app/job_control.h"
#include "imaging/fit_in_box.h"
#include "settings/settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

struct EncodedPicture {
    PictureSize size;  // the fitted size
    std::string jpeg;  // the JPEG file's bytes; empty when the size has a 0 side (no file)
};

// The box of the display copy: the size a viewer shows on most screens, made
// for every picture whose large copy is bigger, so that big photos are not
// downloaded whole to be shown a screen wide.
inline constexpr PictureSize kDisplayBox{1600, 1600};

// The folder of the display copies in a gallery folder; made by the first
// picture that has one.
inline constexpr char kDisplayFolder[] = "d";

// The box of the tile copy, between the medium copy and the display copy: a
// grid tile wider or taller than the medium copy (large rows, a 2x or 3x
// screen) takes it rather than the display copy, a quarter of its pixels.
inline constexpr PictureSize kTileBox{800, 600};

// The folder of the tile copies in a gallery folder; made by the first
// picture that has one.
inline constexpr char kTileFolder[] = "t";

struct PictureSetData {
    EncodedPicture small;
    EncodedPicture medium;
    std::optional<EncodedPicture> tile;     // only when it is bigger than the medium copy and smaller than the picture
    std::optional<EncodedPicture> display;  // only when the large copy is bigger than kDisplayBox
    std::optional<EncodedPicture> large;    // nothing with NoImg (or an unknown mode)
};

// Which of the sizes a caller needs encoded (the others it has already).
struct WantedPictures {
    bool small = true;
    bool medium = true;
    bool large = true;
    bool display = true;
    bool tile = true;
    bool any() const { return small || medium || large || display || tile; }
};

// Decodes `source` once, turns it clockwise by `angle` (90, 180, 270; any
// other value leaves it unturned), fits it into the settings' boxes and
// encodes the JPEGs at the settings' qualities (the large one of DefaultImg at
// the encoder's default; the display copy at the large one's; the tile copy
// at the medium one's). The picture's own EXIF orientation is ignored and
// the outputs carry no metadata. Nothing when the source cannot be decoded or
// no JPEG encoder is available, or when `stop` became true while it ran.
// Sizes that are not `wanted` may come back without their JPEG (the full
// large picture is encoded all the same when the others are read from its
// decode). Thread-safe: no shared mutable state.
std::optional<PictureSetData> encodePictureSet(const std::filesystem::path& source, const Settings& settings,
                                               int32_t angle, const StopFlag* stop = nullptr,
                                               WantedPictures wanted = {});

// The files writePictureSet writes for `targetName`, with the names it chooses.
struct PictureSetTargets {
    std::filesystem::path small;
    std::filesystem::path medium;
    std::filesystem::path large;
    std::filesystem::path display;  // its folder is made by the first display copy written
    std::filesystem::path tile;     // likewise
};
PictureSetTargets pictureSetTargets(const std::filesystem::path& galleryFolder, const std::u16string& targetName);

// Writes the pictures into galleryFolder/p, /w and /f (the folders exist).
// The small picture's name starts as `targetName` and gets an "i" in front
// while a non-empty file of that name exists in "p"; the medium picture starts
// from that name and does the same check in "w"; the large and display
// pictures take the medium's name without a check, and so do the tile and
// display copies ("t" and "d" are created when missing). Failed writes are not reported; a partly
// written file is removed.
void writePictureSet(const std::filesystem::path& galleryFolder, const std::u16string& targetName,
                     const PictureSetData& data);

// writePictureSet(encodePictureSet(...)); writes nothing when the source
// cannot be decoded.
void makePictureSet(const std::filesystem::path& galleryFolder, const std::filesystem::path& source,
                    const std::u16string& targetName, const Settings& settings, int32_t angle);

}  // namespace core
