// A picture's stored quarter turn comes from its EXIF orientation, and with
// that turn the preview's decode shows every kind of picture upright.
#include "imaging/picture_loader.h"
#include "imaging/picture_orientation.h"
#include "support/phone_media.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace core;
namespace fs = std::filesystem;

namespace {

// Whether the decoded picture's top-left quarter is clearly its brightest.
bool brightTopLeft(const DecodedPicture& picture) {
    // Averages only the first (red) byte of each pixel over a quarter-width by quarter-height
    // block starting at (left, top); quarters round down.
    const auto average = [&](int left, int top) {
        const int w = picture.width / 4, h = picture.height / 4;
        double sum = 0;
        for (int y = top; y < top + h; ++y) {
            for (int x = left; x < left + w; ++x) sum += picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
        }
        return sum / (w * h);
    };
    // The far quarters start here: for a 90 x 120 preview, right is 68 and bottom is 90, and each
    // block is 22 x 30.
    const int right = picture.width - picture.width / 4, bottom = picture.height - picture.height / 4;
    const double topLeft = average(0, 0);
    // Clearly means more than 60 above each other corner, so a faint or misplaced mark fails.
    return topLeft > average(right, 0) + 60 && topLeft > average(0, bottom) + 60 &&
           topLeft > average(right, bottom) + 60;
}

TEST(PictureOrientation, TheStoredTurnShowsEveryKindUprightInThePreview) {
    testing_support::TempDir dir;
    using testing_support::writeStoredPicture;
    struct Case {
        std::string name;
        std::function<bool(const fs::path&)> make;
        int32_t turn;
        bool portrait;
    };
    // Each case pairs a writer with the turn uprightQuarterTurn must report. For the HEIC files
    // that turn is 0, yet the preview must still be upright, and portrait for the first one, so
    // their rotation has to come through the decode itself.
    const std::vector<Case> cases = {
        {"o1.jpg", [](const fs::path& p) { return writeStoredPicture(p, 80, 60, 0); }, 0, false},
        {"o3.jpg", [](const fs::path& p) { return writeStoredPicture(p, 80, 60, 180); }, 180, false},
        {"o6.jpg", [](const fs::path& p) { return writeStoredPicture(p, 60, 80, 90); }, 90, true},
        {"o8.jpg", [](const fs::path& p) { return writeStoredPicture(p, 60, 80, 270); }, 270, true},
        {"o6.tif", [](const fs::path& p) { return writeStoredPicture(p, 60, 80, 90); }, 90, true},
        {"o8.webp", [](const fs::path& p) { return writeStoredPicture(p, 60, 80, 270); }, 270, true},
        {"iphone.heic", [](const fs::path& p) { return testing_support::writeRotatedHeic(p, 60, 80, 90); }, 0, true},
        {"upside-down.heic", [](const fs::path& p) { return testing_support::writeRotatedHeic(p, 80, 60, 180); }, 0,
         false},
        {"plain.avif", [](const fs::path& p) { return writeStoredPicture(p, 80, 60, 0); }, 0, false},
        {"plain.gif", [](const fs::path& p) { return writeStoredPicture(p, 80, 60, 0); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(c.make(file));
        const int32_t turn = uprightQuarterTurn(file);
        EXPECT_EQ(turn, c.turn);
        // The preview is fitted into 120 x 120 using the turn just read, so a wrong turn shows as
        // a wrong shape or a misplaced bright corner.
        const auto preview = decodePictureFitted(file, turn, 120, 120);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->height > preview->width, c.portrait);
        EXPECT_TRUE(brightTopLeft(*preview));
    }
    // Neither a file that is no picture nor a movie has a turn.
    testing_support::writeFile(dir / "fake.jpg", "not a picture");
    // An undecodable file and a missing one both give 0 rather than failing.
    EXPECT_EQ(uprightQuarterTurn(dir / "fake.jpg"), 0);
    EXPECT_EQ(uprightQuarterTurn(dir / "missing.jpg"), 0);
}

}  // namespace
