/*
 * Turns the settings and the collected items into the text of "galdata.js" by plain placeholder
 * substitution. galleryDataFrom fills the page values once from the settings, and the objects are
 * added to that data afterwards. fillGalleryTemplate then fills the object template once per
 * object through fillObjectTemplate, joins the results and fills the gallery template around them.
 * Every string value goes through escapeScriptString before it is inserted, while numbers are
 * inserted as bare decimals.
 */
#include "gallery/gallery_data.h"

#include "app/text.h"
#include "gallery/template_text.h"

#include <string>
#include <utility>

namespace core {

namespace {

// std::to_string uses no locale grouping and keeps a minus sign, so only ASCII digits and '-'
// reach the text; they are then widened to UTF-16.
std::u16string decimal(int32_t value) { return utf8ToUtf16(std::to_string(value)); }

// Empty JPEG bytes mean the copy was not written, so it reports 0 x 0 whatever picture.size holds.
PictureSize writtenSize(const EncodedPicture& picture) {
    return picture.jpeg.empty() ? PictureSize{} : picture.size;
}

// A copy that is absent altogether, such as no large picture, also reports 0 x 0.
PictureSize writtenSize(const std::optional<EncodedPicture>& picture) {
    return picture ? writtenSize(*picture) : PictureSize{};
}

}  // namespace

// The braces fill CopySizes by position, so their order must stay small, medium, display, large,
// tile; a swap would label sizes wrongly without any error.
CopySizes copySizesOf(const PictureSetData& data) {
    return {writtenSize(data.small), writtenSize(data.medium), writtenSize(data.display), writtenSize(data.large),
            writtenSize(data.tile)};
}

// Only the page values are set here: the alias and the objects stay empty for the caller to fill.
// haveBigImg is false only for LargeImageMode::NoImg.
GalleryData galleryDataFrom(const std::u16string& albumName, const Settings& settings) {
    GalleryData data;
    data.albumName = albumName;
    data.rowsNum = settings.rowsNum;
    data.colsNum = settings.colsNum;
    data.haveBigImg = settings.largeMode() != LargeImageMode::NoImg;
    data.thumbWidth = settings.thumbWidth;
    data.thumbHeight = settings.thumbHeight;
    data.imageWidth = settings.imageWidth;
    data.imageHeight = settings.imageHeight;
    data.largeWidth = settings.largeWidth;
    data.largeHeight = settings.largeHeight;
    // The display and tile folders and boxes come from fixed constants, not from the settings.
    data.displayFolder = utf8ToUtf16(kDisplayFolder);
    data.displayBox = kDisplayBox;
    data.tileFolder = utf8ToUtf16(kTileFolder);
    data.tileBox = kTileBox;
    return data;
}

std::u16string fillObjectTemplate(const std::u16string& objectTemplate, const GalleryObject& object) {
    // The file names end in the source's own extension, which may hold any
    // character a file name can: they are script strings like the description.
    std::u16string text = replaceAll(objectTemplate, u"{ImageFile}", escapeScriptString(object.imageFile));
    // escapeDescription runs first, so whatever quoting it adds is itself escaped for the script
    // string.
    text = replaceAll(std::move(text), u"{Description}", escapeScriptString(escapeDescription(object.description)));
    text = replaceAll(std::move(text), u"{SourceMovie}", escapeScriptString(object.sourceMovie));
    text = replaceAll(std::move(text), u"{FlvMovie}", escapeScriptString(object.flvMovie));
    text = replaceAll(std::move(text), u"{WebMovie}", escapeScriptString(object.webMovie));
    text = replaceAll(std::move(text), u"{OriginalName}", escapeScriptString(object.originalName));
    // The size tokens, in the order they are replaced.
    const std::pair<const char16_t*, int32_t> sizes[] = {
        {u"{SmallWidth}", object.sizes.small.width},     {u"{SmallHeight}", object.sizes.small.height},
        {u"{MediumWidth}", object.sizes.medium.width},   {u"{MediumHeight}", object.sizes.medium.height},
        {u"{TileWidth}", object.sizes.tile.width},       {u"{TileHeight}", object.sizes.tile.height},
        {u"{DisplayWidth}", object.sizes.display.width}, {u"{DisplayHeight}", object.sizes.display.height},
        {u"{LargeWidth}", object.sizes.large.width},     {u"{LargeHeight}", object.sizes.large.height}};
    // Each pass inserts only digits and perhaps '-', so no later size pass can find a placeholder
    // in what an earlier one added.
    for (const auto& [token, value] : sizes) text = replaceAll(std::move(text), token, decimal(value));
    return text;
}

std::u16string fillGalleryTemplate(const std::u16string& galleryTemplate, const std::u16string& objectTemplate,
                                   const GalleryData& data) {
    std::u16string objects;
    // Objects keep the order of data.objects; three filled texts A, B and C give "A, B, C".
    for (const GalleryObject& object : data.objects) {
        const std::u16string filled = fillObjectTemplate(objectTemplate, object);
        // An empty object template adds nothing, not even a separator.
        if (!objects.empty()) objects += u", ";
        objects += filled;
    }
    // The alias goes in first with every brace escaped, so that no later pass
    // finds a placeholder in it; the name and numbers then follow in their old order.
    std::u16string text =
        replaceAll(galleryTemplate, u"{GalleryAlias}", replaceAll(escapeScriptString(data.alias), u"{", u"\\u007B"));
    text = replaceAll(std::move(text), u"{GalleryName}", escapeScriptString(data.albumName));
    text = replaceAll(std::move(text), u"{NumRows}", decimal(data.rowsNum));
    text = replaceAll(std::move(text), u"{NumCols}", decimal(data.colsNum));
    // Inserted as a bare script literal, not a quoted string.
    text = replaceAll(std::move(text), u"{haveBigImg}", data.haveBigImg ? u"true" : u"false");
    text = replaceAll(std::move(text), u"{sWidth}", decimal(data.thumbWidth));
    text = replaceAll(std::move(text), u"{sHeight}", decimal(data.thumbHeight));
    text = replaceAll(std::move(text), u"{mWidth}", decimal(data.imageWidth));
    text = replaceAll(std::move(text), u"{mHeight}", decimal(data.imageHeight));
    text = replaceAll(std::move(text), u"{bWidth}", decimal(data.largeWidth));
    text = replaceAll(std::move(text), u"{bHeight}", decimal(data.largeHeight));
    text = replaceAll(std::move(text), u"{DisplayFolder}", escapeScriptString(data.displayFolder));
    text = replaceAll(std::move(text), u"{dWidth}", decimal(data.displayBox.width));
    text = replaceAll(std::move(text), u"{dHeight}", decimal(data.displayBox.height));
    text = replaceAll(std::move(text), u"{TileFolder}", escapeScriptString(data.tileFolder));
    text = replaceAll(std::move(text), u"{tWidth}", decimal(data.tileBox.width));
    text = replaceAll(std::move(text), u"{tHeight}", decimal(data.tileBox.height));
    // Placed last, so the filled object texts are never scanned by any of the page-value passes.
    return replaceAll(std::move(text), u"{GalleryObjects}", objects);
}

}  // namespace core
