/*
 * Checks that pictureSize reads a JPEG's dimensions and that decodePictureFitted decodes into a
 * box, with an optional quarter turn, as packed 3-byte RGB; both yield nothing for a missing file.
 */
#include "imaging/picture_loader.h"
#include "support/media_fixtures.h"
#include "support/phone_media.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::TempDir;

namespace {

TEST(PictureLoader, DecodesFittedAndTurned) {
    TempDir dir;
    ASSERT_TRUE(testing_support::makeTestPicture(dir / "p.jpg", 600, 400));
    EXPECT_EQ(pictureSize(dir / "p.jpg"), (PictureSize{600, 400}));

    // 600 x 400 fitted into 483 x 341 uses scale min(483/600, 341/400) = 0.805, which gives 483 x
    // 322.
    const auto plain = decodePictureFitted(dir / "p.jpg", 0, 483, 341);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 483);
    EXPECT_EQ(plain->height, 322);
    EXPECT_EQ(plain->rgb.size(), size_t(483 * 322 * 3));

    // A 90 turn makes the picture 400 x 600; scale 341/600 gives 227.3 x 341, rounded down to 227.
    const auto turned = decodePictureFitted(dir / "p.jpg", 90, 483, 341);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 227);
    EXPECT_EQ(turned->height, 341);

    EXPECT_FALSE(decodePictureFitted(dir / "missing.jpg", 0, 100, 100));
    EXPECT_FALSE(pictureSize(dir / "missing.jpg"));
}

// The window's preview shows a PNG's transparent parts on white, as the
// gallery's pictures do, not on the black stored beneath them.
TEST(PictureLoader, TransparentPartsLieOnWhite) {
    TempDir dir;
    ASSERT_TRUE(testing_support::writeTransparentPng(dir / "t.png", 40, 40));
    const auto preview = decodePictureFitted(dir / "t.png", 0, 40, 40);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->width, 40);
    // Pixel (35, 35) in packed 40-pixel rows at three bytes per pixel.
    const size_t bottomRight = (size_t{35} * 40 + 35) * 3;
    for (size_t channel = 0; channel < 3; ++channel) EXPECT_EQ(preview->rgb[bottomRight + channel], 255) << channel;
    const size_t middleLeft = (size_t{20} * 40 + 2) * 3;  // opaque and dark
    EXPECT_LT(preview->rgb[middleLeft], 100);
}

}  // namespace
