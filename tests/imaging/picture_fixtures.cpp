/*
 * Makes synthetic pictures for the imaging tests with libvips and reads results back. Three
 * writers build a gradient, a marked-corner picture and a checkerboard from pixel-coordinate
 * arithmetic, and write the format the path's extension picks. Three readers report a file's fully
 * decoded size, its brightest quarter-sized corner, and whether it carries metadata.
 */
#include "picture_fixtures.h"

#include "imaging/vips_runtime.h"

#include <array>
#include <stdexcept>

namespace imaging_test {

using vips::VImage;

void writeGradientPicture(const std::filesystem::path& path, int width, int height, std::optional<int> orientation) {
    core::ensureVipsStarted();
    const VImage xy = VImage::xyz(width, height);
    // Scales column indices to 0..255 so the last column reaches 255; the max with 1 keeps a
    // 1-pixel-wide picture from dividing by zero, giving factor 255 and a single column of 0.
    const VImage x = xy.extract_band(0) * (255.0 / std::max(width - 1, 1));
    const VImage y = xy.extract_band(1) * (255.0 / std::max(height - 1, 1));
    VImage picture = x.bandjoin(y).bandjoin((x + y) * 0.5).cast(VIPS_FORMAT_UCHAR);
    picture = picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (orientation) picture.set("orientation", *orientation);
    picture.write_to_file(path.c_str());
}

void writeMarkedCornerPicture(const std::filesystem::path& path, int width, int height) {
    core::ensureVipsStarted();
    VImage picture = VImage::black(width, height, VImage::option()->set("bands", 3)) + 20;
    picture = picture.cast(VIPS_FORMAT_UCHAR);
    // The bright block is a quarter of each side, rounded down, so for 2401 x 1801 it covers 600 x
    // 450 at the origin.
    const VImage block = (VImage::black(width / 4, height / 4, VImage::option()->set("bands", 3)) + 235)
                             .cast(VIPS_FORMAT_UCHAR);
    picture = picture.insert(block, 0, 0);
    picture.write_to_file(path.c_str());
}

void writeCheckerPicture(const std::filesystem::path& path, int width, int height, int period) {
    core::ensureVipsStarted();
    const VImage xy = VImage::xyz(width, height);
    // Each mask is set where the coordinate lies in the first half of a 2*period cycle; for period
    // 601, columns 0..600 are set and 601..1201 are not.
    const VImage columns = (xy.extract_band(0) % (2 * period)) < period;
    const VImage rows = (xy.extract_band(1) % (2 * period)) < period;
    const VImage grey = (columns ^ rows).ifthenelse(235, 20).cast(VIPS_FORMAT_UCHAR);
    grey.bandjoin(grey).bandjoin(grey)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(path.c_str(), VImage::option()->set("Q", 95));
}

std::optional<core::PictureSize> decodedSize(const std::filesystem::path& path) {
    core::ensureVipsStarted();
    try {
        const VImage picture = VImage::new_from_file(path.c_str());
        picture.avg();  // decode every pixel, not only the header
        return core::PictureSize{picture.width(), picture.height()};
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

Corner brightestCorner(const std::filesystem::path& path) {
    const VImage picture = VImage::new_from_file(path.c_str());
    const int w = std::max(picture.width() / 4, 1);
    const int h = std::max(picture.height() / 4, 1);
    const std::array<std::pair<Corner, double>, 4> corners = {{
        {Corner::TopLeft, picture.extract_area(0, 0, w, h).avg()},
        {Corner::TopRight, picture.extract_area(picture.width() - w, 0, w, h).avg()},
        {Corner::BottomRight, picture.extract_area(picture.width() - w, picture.height() - h, w, h).avg()},
        {Corner::BottomLeft, picture.extract_area(0, picture.height() - h, w, h).avg()},
    }};
    // avg averages all bands; the strict comparison keeps the earlier corner on a tie, so a
    // uniform picture reports TopLeft.
    auto brightest = corners[0];
    for (const auto& corner : corners) {
        if (corner.second > brightest.second) brightest = corner;
    }
    return brightest.first;
}

bool hasMetadata(const std::filesystem::path& path) {
    const VImage picture = VImage::new_from_file(path.c_str());
    for (const char* field : {"exif-data", "xmp-data", "iptc-data", "icc-profile-data"}) {
        // get_typeof gives 0 for a field the image lacks, so any nonzero type means that kind of
        // metadata is present.
        if (picture.get_typeof(field) != 0) return true;
    }
    return false;
}

}  // namespace imaging_test
