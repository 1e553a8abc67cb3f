#pragma once
// The gallery data as plain values, and the filling of the two text
// templates from it. The build collects one GalleryObject per processed item
// and renders "galdata.js" once at the end; tests check either half alone.
#include "settings/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core {

// One album item as the pages see it: bare file names in "p/", "w/", "f/".
struct GalleryObject {
    std::u16string imageFile;    // e.g. 07.jpg (pictures of all sizes share it)
    std::u16string description;  // as the user typed it
    std::u16string sourceMovie;  // e.g. 07.avi in "w/"; empty for a picture
    std::u16string flvMovie;     // e.g. 07.flv in "w/"; empty for a picture
    std::u16string webMovie;     // e.g. 07.mp4 in "w/"; empty for a picture or when it could not be made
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
    std::vector<GalleryObject> objects;
};

// The page values of the settings, with no objects yet.
GalleryData galleryDataFrom(const std::u16string& albumName, const Settings& settings);

// The object template with "{ImageFile}", "{Description}", "{SourceMovie}",
// "{FlvMovie}" and "{WebMovie}" replaced in that order. The description is quoted with
// escapeDescription; it and the file names are made safe for a script string.
std::u16string fillObjectTemplate(const std::u16string& objectTemplate, const GalleryObject& object);

// The gallery template with its twelve placeholders replaced in order:
// "{GalleryAlias}" (its braces escaped, so it brings in no placeholder),
// "{GalleryName}", the numbers, and "{GalleryObjects}" last with the filled
// objects joined by ", ".
std::u16string fillGalleryTemplate(const std::u16string& galleryTemplate, const std::u16string& objectTemplate,
                                   const GalleryData& data);

}  // namespace core
