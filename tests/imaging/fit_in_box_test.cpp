#include "imaging/fit_in_box.h"

#include <gtest/gtest.h>

using core::fitInBox;
using core::PictureSize;

namespace {

TEST(FitInBox, TruncatesEnlargesAndRejectsEmptyHeights) {
    struct Case {
        int32_t width, height, boxWidth, boxHeight;
        PictureSize expected;
    };
    const Case cases[] = {
        {4000, 3000, 100, 100, {100, 75}},
        {4000, 3000, 400, 300, {400, 300}},   // equal aspects: the box's height wins
        {3000, 4000, 100, 100, {75, 100}},
        {3000, 2000, 400, 300, {400, 266}},   // 266.67 truncated, not rounded
        {3000, 2000, 100, 100, {100, 66}},
        {1000, 667, 100, 100, {100, 66}},
        {667, 1000, 100, 100, {66, 100}},
        {50, 50, 100, 100, {100, 100}},       // small pictures are enlarged
        {50, 50, 400, 300, {300, 300}},
        {50, 50, 800, 600, {600, 600}},
        {1, 2000, 100, 100, {0, 100}},        // too narrow: a 0 side
        {2000, 1, 100, 100, {100, 0}},
        {333, 777, 101, 99, {42, 99}},
        {0, 100, 100, 100, {0, 100}},
        {100, 0, 100, 100, {0, 0}},           // no source height
        {100, -5, 100, 100, {0, 0}},
        {100, 100, 100, 0, {0, 0}},           // no box height
        {100, 100, 0, 100, {0, 0}},
        {2147483647, 1, 100, 100, {100, 0}},  // no overflow in the ratio
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.boxWidth << "x" << c.boxHeight);
        EXPECT_EQ(fitInBox(c.width, c.height, c.boxWidth, c.boxHeight), c.expected);
    }
}

}  // namespace
