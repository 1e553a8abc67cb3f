/*
 * Checks boxShrink's whole-block averaging against a plain per-sample computation on seeded random
 * pictures. Checks boxShrinkFactor's choice of factor for sets of target sizes. Checks
 * BoxShrinkTap, which is attached to an image and collects a shrunk copy while a JPEG encode pulls
 * pixels through it. randomPicture keeps the raw bytes alongside the libvips image made from them,
 * so expectedAverage can recompute every output sample from those bytes.
 */
#include "imaging/box_shrink_tap.h"
#include "imaging/vips_operations.h"
#include "imaging/vips_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace core;
using vips::VImage;

namespace {

// A picture of random samples with its bytes, for exact expectations.
struct RandomPicture {
    // Samples stored row by row with interleaved bands; there are width × height × bands of them.
    std::vector<uint8_t> bytes;
    VImage image;
};

RandomPicture randomPicture(int width, int height, int bands, unsigned seed) {
    // libvips must be running before any image is created.
    ensureVipsStarted();
    RandomPicture picture;
    std::mt19937 random(seed);
    picture.bytes.resize(static_cast<size_t>(width) * height * bands);
    for (uint8_t& sample : picture.bytes) sample = static_cast<uint8_t>(random() % 256);
    // copy_memory gives the image its own pixel buffer, so data() can later be read directly.
    picture.image = VImage::new_from_memory(picture.bytes.data(), picture.bytes.size(), width, height, bands,
                                            VIPS_FORMAT_UCHAR)
                        .copy_memory();
    return picture;
}

// The block average computed plainly, rounded half up.
uint8_t expectedAverage(const RandomPicture& picture, int width, int bands, int factor, int outX, int outY, int band) {
    // The sum is 64-bit, so large blocks cannot overflow; with factor 257 a block holds 66049
    // samples.
    uint64_t sum = 0;
    for (int y = outY * factor; y < (outY + 1) * factor; ++y) {
        for (int x = outX * factor; x < (outX + 1) * factor; ++x) {
            sum += picture.bytes[(static_cast<size_t>(y) * width + x) * bands + band];
        }
    }
    const uint64_t count = static_cast<uint64_t>(factor) * factor;
    // Adding count/2 before dividing rounds half up. For example, factor 2 with a sum of 10 gives
    // (10+2)/4 = 3, where the exact value is 2.5.
    return static_cast<uint8_t>((sum + count / 2) / count);
}

TEST(BoxShrink, AveragesWholeBlocksAndLeavesTheRemainderOut) {
    struct Case {
        int width, height, bands, factor;
    };
    // Sides that are not a multiple of the factor lose their remainder: 61/2 gives 30 columns.
    // Factor 257 on 600x520 gives a 2x2 result.
    for (const Case c : {Case{61, 45, 3, 2}, Case{61, 45, 3, 7}, Case{37, 29, 1, 3}, Case{20, 9, 4, 4},
                         Case{600, 520, 3, 257}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bands << " / " << c.factor);
        // The factor also serves as the random seed, so each case gets a different, reproducible
        // picture.
        const RandomPicture picture = randomPicture(c.width, c.height, c.bands, c.factor);
        const VImage shrunk = boxShrink(picture.image, c.factor);
        ASSERT_EQ(shrunk.width(), c.width / c.factor);
        ASSERT_EQ(shrunk.height(), c.height / c.factor);
        ASSERT_EQ(shrunk.bands(), c.bands);
        const auto* out = static_cast<const uint8_t*>(shrunk.data());
        for (int y = 0; y < shrunk.height(); ++y) {
            for (int x = 0; x < shrunk.width(); ++x) {
                for (int band = 0; band < c.bands; ++band) {
                    ASSERT_EQ(out[(static_cast<size_t>(y) * shrunk.width() + x) * c.bands + band],
                              expectedAverage(picture, c.width, c.bands, c.factor, x, y, band))
                        << "at " << x << "," << y << " band " << band;
                }
            }
        }
    }
}

TEST(BoxShrink, FactorLeavesTwiceEveryTarget) {
    // The expectations fit the rule: each side divided by twice the target side, rounded down,
    // taking the smallest result and at least 1. For example, 4000/800 and 3000/600 both give 5.
    // 100000x100 with target 10x1 gives min(5000, 50) = 50. The last case is capped at
    // kMaxBoxShrinkFactor. A target with a zero side is ignored.
    EXPECT_EQ(boxShrinkFactor(4000, 3000, {{100, 75}, {400, 300}}), 5);
    EXPECT_EQ(boxShrinkFactor(4000, 3000, {{100, 75}}), 20);
    EXPECT_EQ(boxShrinkFactor(4000, 3000, {{100, 75}, {400, 300}, {800, 600}}), 2);
    EXPECT_EQ(boxShrinkFactor(1000, 800, {{800, 600}}), 1);
    EXPECT_EQ(boxShrinkFactor(1000, 800, {{0, 100}, {100, 0}}), 1);  // no file: no target
    EXPECT_EQ(boxShrinkFactor(100000, 100, {{10, 1}}), 50);
    EXPECT_EQ(boxShrinkFactor(100000, 100000, {{10, 10}}), kMaxBoxShrinkFactor);
}

TEST(BoxShrinkTap, PassesPixelsThroughAndCollectsTheSameShrunkCopy) {
    const RandomPicture picture = randomPicture(1003, 757, 3, 11);
    for (const int factor : {2, 5, 9}) {
        SCOPED_TRACE(factor);
        const auto tap = BoxShrinkTap::create(1003, 757, 3, factor);
        // attach returns the pass-through image, and the tap collects pixels as they are requested
        // from it.
        const VImage through = tap->attach(picture.image);
        EXPECT_FALSE(tap->result());  // nothing has flowed yet
        // A JPEG encode evaluates the pass-through image area by area, on
        // several threads; its output must be unchanged.
        VipsBlob* blob = through.jpegsave_buffer(VImage::option()->set("Q", 90));
        // The untouched image is encoded at the same quality, so identical bytes show that the tap
        // does not change any pixel.
        VipsBlob* reference = picture.image.jpegsave_buffer(VImage::option()->set("Q", 90));
        size_t length = 0, referenceLength = 0;
        const void* bytes = vips_blob_get(blob, &length);
        const void* referenceBytes = vips_blob_get(reference, &referenceLength);
        EXPECT_EQ(std::string(static_cast<const char*>(bytes), length),
                  std::string(static_cast<const char*>(referenceBytes), referenceLength));
        // The blobs are reference-counted buffers and are released here after comparing.
        vips_area_unref(VIPS_AREA(blob));
        vips_area_unref(VIPS_AREA(reference));

        // The encode has pulled every area, so the collected copy must now exist. It must equal
        // boxShrink's result byte for byte: three bands of one byte each, so width × height × 3
        // bytes.
        const auto collected = tap->result();
        ASSERT_TRUE(collected);
        const VImage expected = boxShrink(picture.image, factor);
        ASSERT_EQ(collected->width(), expected.width());
        ASSERT_EQ(collected->height(), expected.height());
        EXPECT_EQ(0, std::memcmp(collected->data(), expected.data(),
                                 static_cast<size_t>(expected.width()) * expected.height() * 3));
    }
}

}  // namespace
