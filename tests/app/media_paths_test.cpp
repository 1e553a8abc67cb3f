#include "app/media_paths.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

TEST(MediaPaths, ExtensionsAndPictures) {
    struct Case {
        std::u16string_view path;
        std::u16string_view extension;
        bool picture;
    };
    const Case cases[] = {
        {u"/a/Clip.Final.MOV", u".mov", false}, {u"/a.b/noext", u"", false},
        {u"C:\\Pics\\IMG_1.JPG", u".jpg", true}, {u"/home/u/a.b.jpeg", u".jpeg", true},
        {u"/x/picture.jpg.avi", u".avi", false}, {u"/x.jpg/", u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowerExtension(c.path), c.extension);
        EXPECT_EQ(isPictureFile(c.path), c.picture);
    }
    EXPECT_TRUE(isPictureExtension(u".jpeg"));
    EXPECT_FALSE(isPictureExtension(u".png"));
}

}  // namespace
