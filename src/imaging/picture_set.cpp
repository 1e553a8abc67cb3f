#include "imaging/picture_set.h"

#include "app/file_io.h"
#include "app/text.h"
#include "app/write_or_remove.h"
#include "imaging/picture_set_plan.h"
#include "imaging/vips_operations.h"
#include "imaging/vips_runtime.h"

#include <system_error>

namespace core {

namespace {

// The name with "i" put in front while a non-empty file of that name exists in `folder`.
std::u16string unusedName(const std::filesystem::path& folder, std::u16string name) {
    while (fileSize(folder / toPath(name)) > 0) name.insert(name.begin(), u'i');
    return name;
}

// Every copy a viewer shows on a screen gets optimised Huffman tables. A
// large copy bigger than the display box, which pages load only for Full
// size or a download, keeps the standard ones: optimising the full picture
// would make the whole build some 60 % slower for bytes visitors rarely fetch.
HuffmanTables huffmanTablesFor(PictureSize size) {
    const bool biggerThanAScreen = size.width > kDisplayBox.width || size.height > kDisplayBox.height;
    return biggerThanAScreen ? HuffmanTables::Standard : HuffmanTables::Optimised;
}

void writePicture(const std::filesystem::path& target, const EncodedPicture& picture) {
    if (picture.jpeg.empty()) return;
    writeFileOrRemove(target, {picture.jpeg});
}

// A copy in a folder made by the first picture that has one ("t", "d").
void writeInOwnFolder(const std::filesystem::path& target, const std::optional<EncodedPicture>& picture) {
    if (!picture || picture->jpeg.empty()) return;
    std::error_code ignored;  // a folder that cannot be made fails the write, which is not reported
    std::filesystem::create_directory(target.parent_path(), ignored);
    writePicture(target, *picture);
}

EncodedPicture& encodedOf(PictureSetData& data, PictureKind kind) {
    switch (kind) {
    case PictureKind::Small: return data.small;
    case PictureKind::Medium: return data.medium;
    case PictureKind::Tile: return *data.tile;
    case PictureKind::Display: return *data.display;
    case PictureKind::Large: break;
    }
    return *data.large;
}

bool isWanted(const WantedPictures& wanted, PictureKind kind) {
    switch (kind) {
    case PictureKind::Small: return wanted.small;
    case PictureKind::Medium: return wanted.medium;
    case PictureKind::Tile: return wanted.tile;
    case PictureKind::Display: return wanted.display;
    case PictureKind::Large: break;
    }
    return wanted.large;
}

}  // namespace

std::optional<PictureSetData> encodePictureSet(const std::filesystem::path& source, const Settings& settings,
                                               int32_t angle, const StopFlag* stop, WantedPictures wanted) {
    if (!jpegEncoderAvailable()) return std::nullopt;
    std::optional<PictureSetPlan> plan = planPictureSet(source, settings, angle);
    if (!plan) return std::nullopt;
    try {
        PictureSetData data;
        if (plan->large()) data.large = EncodedPicture{plan->large()->size, {}};
        if (plan->display()) data.display = EncodedPicture{plan->display()->size, {}};
        if (plan->tile()) data.tile = EncodedPicture{plan->tile()->size, {}};
        plan->produce([&](PictureKind kind, const PlannedSize& planned, const vips::VImage* picture) {
            EncodedPicture& encoded = encodedOf(data, kind);
            encoded.size = planned.size;
            if (!picture) return;
            // The full large picture streams from the decoder that the other sizes are made from.
            const bool streamed = kind == PictureKind::Large && !planned.quality;
            if (!isWanted(wanted, kind) && !streamed) return;
            const StopOnRequest stopper(*picture, stop);
            encoded.jpeg = encodeJpeg(*picture, planned.quality, huffmanTablesFor(planned.size));
        });
        return data;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

PictureSetTargets pictureSetTargets(const std::filesystem::path& galleryFolder, const std::u16string& targetName) {
    const std::u16string smallName = unusedName(galleryFolder / "p", targetName);
    const std::u16string mediumName = unusedName(galleryFolder / "w", smallName);
    return {galleryFolder / "p" / toPath(smallName), galleryFolder / "w" / toPath(mediumName),
            galleryFolder / "f" / toPath(mediumName), galleryFolder / kDisplayFolder / toPath(mediumName),
            galleryFolder / kTileFolder / toPath(mediumName)};
}

void writePictureSet(const std::filesystem::path& galleryFolder, const std::u16string& targetName,
                     const PictureSetData& data) {
    const PictureSetTargets targets = pictureSetTargets(galleryFolder, targetName);
    writePicture(targets.small, data.small);
    writePicture(targets.medium, data.medium);
    if (data.large) writePicture(targets.large, *data.large);
    writeInOwnFolder(targets.tile, data.tile);
    writeInOwnFolder(targets.display, data.display);
}

void makePictureSet(const std::filesystem::path& galleryFolder, const std::filesystem::path& source,
                    const std::u16string& targetName, const Settings& settings, int32_t angle) {
    if (const auto data = encodePictureSet(source, settings, angle)) writePictureSet(galleryFolder, targetName, *data);
}

}  // namespace core
