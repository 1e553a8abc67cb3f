#pragma once
// What a path in an album is: the rules the editor, the gallery build and the
// movie stills share. One table, by extension, says whether a file is a
// picture, a movie or neither.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class MediaKind {
    Unknown,  // neither: never added to an album
    Picture,  // read through libvips
    Movie,    // read through FFmpeg
};

struct MediaExtension {
    std::u16string_view extension;  // lower case, with its '.'
    MediaKind kind;
};

// Every extension the program takes, pictures first, JPEG leading them.
std::span<const MediaExtension> mediaExtensions();

// The lower-cased extension of the path's file name, with its '.' (".jpg");
// empty when the file name has none.
std::u16string lowerExtension(std::u16string_view path);

MediaKind mediaKindOfExtension(std::u16string_view lowerExtension);
MediaKind mediaKindOf(std::u16string_view path);

// A picture kind of the table (JPEG, HEIC/HEIF, AVIF, PNG, WebP, TIFF, GIF).
bool isPictureExtension(std::u16string_view lowerExtension);
bool isPictureFile(std::u16string_view path);

// ".jpg" and ".jpeg": the gallery keeps such a picture's own extension.
bool isJpegExtension(std::u16string_view lowerExtension);

// The extension of a picture's files in the gallery: a JPEG's own, ".jpg" for
// every other picture (browsers cannot show HEIC or TIFF, so those are
// re-encoded).
std::u16string_view galleryPictureExtension(std::u16string_view lowerExtension);

// The "*.jpg" patterns of a kind (or of every kind for Unknown), for file
// choosers.
std::vector<std::u16string> extensionPatterns(MediaKind kind);

}  // namespace core
