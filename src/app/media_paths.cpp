/*
 * Classifies album paths by extension through one fixed table of picture and movie extensions.
 * lowerExtension cuts the extension from the file-name part of a path and lowers it by ASCII
 * rules. The kind lookups then scan the table for an exact match, and each path-taking helper goes
 * through those two steps. extensionPatterns builds file-chooser patterns from the same table, in
 * the table's order.
 */
#include "app/media_paths.h"

#include "app/text.h"

#include <array>

namespace core {

namespace {

// Entries are lower case with their dot because lookups compare exactly; mediaExtensions and
// extensionPatterns give them in this order.
constexpr std::array kExtensions = {
    MediaExtension{u".jpg", MediaKind::Picture},   MediaExtension{u".jpeg", MediaKind::Picture},
    MediaExtension{u".heic", MediaKind::Picture},  MediaExtension{u".heif", MediaKind::Picture},
    MediaExtension{u".avif", MediaKind::Picture},  MediaExtension{u".png", MediaKind::Picture},
    MediaExtension{u".webp", MediaKind::Picture},  MediaExtension{u".tif", MediaKind::Picture},
    MediaExtension{u".tiff", MediaKind::Picture},  MediaExtension{u".gif", MediaKind::Picture},
    MediaExtension{u".avi", MediaKind::Movie},     MediaExtension{u".mpeg", MediaKind::Movie},
    MediaExtension{u".mpg", MediaKind::Movie},     MediaExtension{u".mov", MediaKind::Movie},
    MediaExtension{u".mp4", MediaKind::Movie},     MediaExtension{u".m4v", MediaKind::Movie},
    MediaExtension{u".3gp", MediaKind::Movie},     MediaExtension{u".mkv", MediaKind::Movie},
    MediaExtension{u".webm", MediaKind::Movie},    MediaExtension{u".mts", MediaKind::Movie},
    MediaExtension{u".m2ts", MediaKind::Movie},    MediaExtension{u".wmv", MediaKind::Movie},
};

}  // namespace

std::span<const MediaExtension> mediaExtensions() { return kExtensions; }

std::u16string lowerExtension(std::u16string_view path) {
    const size_t lastSlash = path.find_last_of(u'/');
    const size_t nameStart = lastSlash == std::u16string_view::npos ? 0 : lastSlash + 1;
    // A dot before the last slash belongs to a folder, so "a.b/c" gives an empty extension while
    // "file." gives ".".
    const size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string_view::npos || dot < nameStart) return {};
    return toLowerAscii(path.substr(dot));
}

// The argument must already be lower-cased: ".JPG" finds nothing. Empty or unlisted extensions are
// Unknown.
MediaKind mediaKindOfExtension(std::u16string_view lowerExtension) {
    for (const MediaExtension& entry : kExtensions) {
        if (entry.extension == lowerExtension) return entry.kind;
    }
    return MediaKind::Unknown;
}

MediaKind mediaKindOf(std::u16string_view path) { return mediaKindOfExtension(lowerExtension(path)); }

bool isPictureExtension(std::u16string_view lowerExtension) {
    return mediaKindOfExtension(lowerExtension) == MediaKind::Picture;
}

bool isPictureFile(std::u16string_view path) { return isPictureExtension(lowerExtension(path)); }

bool isJpegExtension(std::u16string_view lowerExtension) {
    return lowerExtension == u".jpg" || lowerExtension == u".jpeg";
}

std::u16string_view galleryPictureExtension(std::u16string_view lowerExtension) {
    // ".jpeg" stays ".jpeg" and ".png" becomes ".jpg"; for a JPEG the result views the caller's
    // text, which must outlive it.
    return isJpegExtension(lowerExtension) ? lowerExtension : std::u16string_view(u".jpg");
}

std::vector<std::u16string> extensionPatterns(MediaKind kind) {
    std::vector<std::u16string> patterns;
    for (const MediaExtension& entry : kExtensions) {
        // Unknown means every kind here, so all the table's patterns are given.
        if (kind == MediaKind::Unknown || entry.kind == kind) {
            patterns.push_back(u"*" + std::u16string(entry.extension));
        }
    }
    return patterns;
}

}  // namespace core
