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

}  // namespace

std::optional<PictureSetData> encodePictureSet(const std::filesystem::path& source, const Settings& settings,
                                               int32_t angle, const StopFlag* stop) {
    if (!jpegEncoderAvailable()) return std::nullopt;
    std::optional<PictureSetPlan> plan = planPictureSet(source, settings, angle);
    if (!plan) return std::nullopt;
    try {
        PictureSetData data;
        if (plan->large()) data.large = EncodedPicture{plan->large()->size, {}};
        if (plan->display()) data.display = EncodedPicture{plan->display()->size, {}};
        plan->produce([&](PictureKind kind, const PlannedSize& planned, const vips::VImage* picture) {
            EncodedPicture& encoded = kind == PictureKind::Small     ? data.small
                                      : kind == PictureKind::Medium  ? data.medium
                                      : kind == PictureKind::Display ? *data.display
                                                                     : *data.large;
            encoded.size = planned.size;
            if (!picture) return;
            const StopOnRequest stopper(*picture, stop);
            encoded.jpeg = encodeJpeg(*picture, planned.quality, huffmanTablesFor(planned.size));
        });
        return data;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

void writePictureSet(const std::filesystem::path& galleryFolder, const std::u16string& targetName,
                     const PictureSetData& data) {
    const std::u16string smallName = unusedName(galleryFolder / "p", targetName);
    writePicture(galleryFolder / "p" / toPath(smallName), data.small);
    const std::u16string mediumName = unusedName(galleryFolder / "w", smallName);
    writePicture(galleryFolder / "w" / toPath(mediumName), data.medium);
    if (data.large) writePicture(galleryFolder / "f" / toPath(mediumName), *data.large);
    if (data.display && !data.display->jpeg.empty()) {
        std::error_code ignored;  // a folder that cannot be made fails the write below, which is not reported
        std::filesystem::create_directory(galleryFolder / kDisplayFolder, ignored);
        writePicture(galleryFolder / kDisplayFolder / toPath(mediumName), *data.display);
    }
}

void makePictureSet(const std::filesystem::path& galleryFolder, const std::filesystem::path& source,
                    const std::u16string& targetName, const Settings& settings, int32_t angle) {
    if (const auto data = encodePictureSet(source, settings, angle)) writePictureSet(galleryFolder, targetName, *data);
}

}  // namespace core
