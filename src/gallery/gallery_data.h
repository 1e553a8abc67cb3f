#pragma once
// The gallery data as plain values, and the filling of the two text
// templates from it. The build collects one GalleryObject per processed item
// and renders "galdata.js" once at the end; tests check either half alone.
#include "imaging/fit_in_box.h"
#include "imaging/picture_set.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core {

// The real pixel sizes of one item's pictures; 0 x 0 for a copy that was not
// written (no display copy for a picture that fits a screen, no tile copy for
// one that is not bigger than the tile box, no large one with NoImg, none at
// all for a picture that could not be decoded).
struct CopySizes {
    PictureSize small, medium, display, large, tile;
};

// The sizes of the pictures `data` holds, as writePictureSet writes them.
CopySizes copySizesOf(const PictureSetData& data);

// One album item as the pages see it: bare file names in "p/", "w/", "d/", "f/".
struct GalleryObject {
    std::u16string imageFile;    // e.g. 07.jpg (pictures of all sizes share it)
    std::u16string description;  // as the user typed it
    std::u16string sourceMovie;  // e.g. 07.avi in "w/"; empty for a picture
    std::u16string flvMovie;     // e.g. 07.flv in "w/"; empty for a picture
    std::u16string webMovie;     // e.g. 07.mp4 in "w/"; empty for a picture or when it could not be made
    CopySizes sizes;             // of the picture, or of a movie's still
    std::u16string originalName; // the source's own file name, which downloads are named after
};

struct GalleryData {
    std::u16string albumName;  // as the user typed it
    std::u16string alias;      // the album's short name; albumtool publishes under it
    int32_t rowsNum = 0;
    int32_t colsNum = 0;
    bool haveBigImg = true;
    int32_t thumbWidth = 0, thumbHeight = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t largeWidth = 0, largeHeight = 0;
    std::u16string displayFolder;  // the folder of the display copies
    PictureSize displayBox;        // the box they are fitted into
    std::u16string tileFolder;     // the folder of the tile copies
    PictureSize tileBox;           // the box they are fitted into
    std::vector<GalleryObject> objects;
};

// The page values of the settings, with no objects yet.
GalleryData galleryDataFrom(const std::u16string& albumName, const Settings& settings);

// The object template with "{ImageFile}", "{Description}", "{SourceMovie}",
// "{FlvMovie}", "{WebMovie}", "{OriginalName}" and then the sizes
// ("{SmallWidth}", "{SmallHeight}", "{MediumWidth}", "{MediumHeight}",
// "{TileWidth}", "{TileHeight}", "{DisplayWidth}", "{DisplayHeight}",
// "{LargeWidth}", "{LargeHeight}") replaced in that order.
// The description is quoted with escapeDescription; it and the file names
// are made safe for a script string.
std::u16string fillObjectTemplate(const std::u16string& objectTemplate, const GalleryObject& object);

// The gallery template with its placeholders replaced in order:
// "{GalleryAlias}" (its braces escaped, so it brings in no placeholder),
// "{GalleryName}", the other page values, then "{DisplayFolder}", "{dWidth}"
// and "{dHeight}", "{TileFolder}", "{tWidth}" and "{tHeight}", and "{GalleryObjects}" last with the filled objects joined
// by ", ".
std::u16string fillGalleryTemplate(const std::u16string& galleryTemplate, const std::u16string& objectTemplate,
                                   const GalleryData& data);

}  // namespace core
