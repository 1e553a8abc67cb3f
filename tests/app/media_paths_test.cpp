/*
 * Checks the media path helpers against one table of cases: the lower-cased extension taken from a
 * path, the kind that extension maps to, whether the path counts as a picture, and the extension a
 * picture gets in the gallery. A second test checks the file-chooser patterns against
 * mediaExtensions. With Unknown it expects one pattern per listed extension, and for movies it
 * expects only movie extensions.
 */
#include "app/media_paths.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

TEST(MediaPaths, OneTableDecidesTheKindAndTheGalleryExtension) {
    struct Case {
        std::u16string_view path;
        std::u16string_view extension;
        MediaKind kind;
        std::u16string_view galleryExtension;  // pictures only
    };
    // Only the last dot in the final path part counts. "/a.b/noext" and "/x.jpg/" have no
    // extension, and "picture.jpg.avi" is a movie. Case is folded, so ".MOV" and ".HEIC" match
    // their lowercase entries, while known-looking files such as .bmp or .aae stay Unknown.
    const Case cases[] = {
        {u"/a/Clip.Final.MOV", u".mov", MediaKind::Movie, u""},
        {u"/a.b/noext", u"", MediaKind::Unknown, u""},
        {u"C:\\Pics\\IMG_1.JPG", u".jpg", MediaKind::Picture, u".jpg"},
        {u"/home/u/a.b.jpeg", u".jpeg", MediaKind::Picture, u".jpeg"},
        {u"/x/picture.jpg.avi", u".avi", MediaKind::Movie, u""},
        {u"/x.jpg/", u"", MediaKind::Unknown, u""},
        {u"/dcim/IMG_0001.HEIC", u".heic", MediaKind::Picture, u".jpg"},
        {u"/p/a.heif", u".heif", MediaKind::Picture, u".jpg"},
        {u"/p/a.avif", u".avif", MediaKind::Picture, u".jpg"},
        {u"/p/Screenshot.PNG", u".png", MediaKind::Picture, u".jpg"},
        {u"/p/a.webp", u".webp", MediaKind::Picture, u".jpg"},
        {u"/p/scan.tif", u".tif", MediaKind::Picture, u".jpg"},
        {u"/p/scan.TIFF", u".tiff", MediaKind::Picture, u".jpg"},
        {u"/p/anim.gif", u".gif", MediaKind::Picture, u".jpg"},
        {u"/m/VID_1.mp4", u".mp4", MediaKind::Movie, u""},
        {u"/m/a.m4v", u".m4v", MediaKind::Movie, u""},
        {u"/m/a.3gp", u".3gp", MediaKind::Movie, u""},
        {u"/m/a.mkv", u".mkv", MediaKind::Movie, u""},
        {u"/m/a.webm", u".webm", MediaKind::Movie, u""},
        {u"/m/00001.MTS", u".mts", MediaKind::Movie, u""},
        {u"/m/a.m2ts", u".m2ts", MediaKind::Movie, u""},
        {u"/m/a.wmv", u".wmv", MediaKind::Movie, u""},
        {u"/m/a.mpeg", u".mpeg", MediaKind::Movie, u""},
        {u"/d/notes.txt", u".txt", MediaKind::Unknown, u""},
        {u"/d/IMG_1.AAE", u".aae", MediaKind::Unknown, u""},
        {u"/d/photo.bmp", u".bmp", MediaKind::Unknown, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(lowerExtension(c.path), c.extension);
        EXPECT_EQ(mediaKindOf(c.path), c.kind);
        EXPECT_EQ(isPictureFile(c.path), c.kind == MediaKind::Picture);
        // Only pictures have a gallery extension. JPEG files keep .jpg or .jpeg, and every other
        // picture format in the table becomes .jpg.
        if (c.kind == MediaKind::Picture) {
            EXPECT_EQ(galleryPictureExtension(c.extension), c.galleryExtension);
        }
    }
}

TEST(MediaPaths, FileChooserPatternsComeFromTheTable) {
    // Unknown here asks for every kind: one pattern per table entry, with .jpg first. The movie
    // patterns include mp4 but leave out the picture extension heic.
    const auto all = extensionPatterns(MediaKind::Unknown);
    EXPECT_EQ(all.size(), mediaExtensions().size());
    EXPECT_EQ(all.front(), u"*.jpg");
    const auto movies = extensionPatterns(MediaKind::Movie);
    EXPECT_NE(std::find(movies.begin(), movies.end(), u"*.mp4"), movies.end());
    EXPECT_EQ(std::find(movies.begin(), movies.end(), u"*.heic"), movies.end());
}

}  // namespace
