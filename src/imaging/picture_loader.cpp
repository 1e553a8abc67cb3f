/*
 * Reads picture sizes and decodes display copies with libvips. decodePictureFitted calls
 * pictureSize first, so unreadable or oversized files are rejected from the header alone. It then
 * lets thumbnail decode straight to the fitted size and packs the result as 8-bit RGB.
 */
#include "imaging/picture_loader.h"

#include "app/file_io.h"
#include "app/media_limits.h"
#include "imaging/quarter_turn.h"
#include "imaging/vips_runtime.h"

#include <vips/vips8>

#include <memory>
#include <vector>

namespace core {

std::optional<PictureSize> pictureSize(const std::filesystem::path& path) {
    if (!isRegularFile(path) || !ensureVipsStarted()) return std::nullopt;
    try {
        const vips::VImage header = vips::VImage::new_from_file(path.c_str());
        return PictureSize{header.width(), header.height()};
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<DecodedPicture> decodePictureFitted(const std::filesystem::path& path, int32_t angle,
                                                  int32_t boxWidth, int32_t boxHeight) {
    const auto stored = pictureSize(path);
    if (!stored || exceedsPixelLimit(stored->width, stored->height, kMaxPicturePixels)) return std::nullopt;
    // For a quarter turn the box is fitted against the turned sides: a 4000x3000 picture at 90 is
    // fitted as 3000x4000.
    const bool swap = swapsSides(angle);
    const int32_t turnedWidth = swap ? stored->height : stored->width;
    const int32_t turnedHeight = swap ? stored->width : stored->height;
    const PictureSize fitted = fitInBox(turnedWidth, turnedHeight, boxWidth, boxHeight);
    if (fitted.width <= 0 || fitted.height <= 0) return std::nullopt;
    try {
        // Scale first (with the sides swapped for a quarter turn), then turn: far
        // cheaper than turning the full picture.
        vips::VImage picture = vips::VImage::thumbnail(
            path.c_str(), swap ? fitted.height : fitted.width,
            vips::VImage::option()
                ->set("height", swap ? fitted.width : fitted.height)
                ->set("size", VIPS_SIZE_FORCE)
                ->set("no_rotate", true));
        // If fitInBox gave 600x800 for that picture, thumbnail makes 800x600 and the turn yields
        // 600x800; no_rotate keeps EXIF orientation out of it.
        if (turnsPicture(angle)) picture = picture.rot(vipsAngleFor(angle));
        picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
        // Transparent parts on white, as the gallery's pictures show them.
        if (picture.bands() == 4) {
            picture = picture.flatten(vips::VImage::option()->set("background", std::vector<double>{255.0}));
        }
        // Extra bands beyond the colour ones are dropped, so each pixel is three samples.
        if (picture.bands() != 3) picture = picture.extract_band(0, vips::VImage::option()->set("n", 3));
        // Brings 16-bit or float samples down to one byte each, the layout rgb promises.
        picture = picture.cast(VIPS_FORMAT_UCHAR);

        DecodedPicture decoded;
        decoded.width = picture.width();
        decoded.height = picture.height();
        size_t size = 0;
        // write_to_memory hands back a buffer that must be freed with g_free; the unique_ptr frees
        // it even if the copy into rgb throws.
        const std::unique_ptr<void, decltype(&g_free)> memory(picture.write_to_memory(&size), g_free);
        const auto* begin = static_cast<const uint8_t*>(memory.get());
        decoded.rgb.assign(begin, begin + size);
        return decoded;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

}  // namespace core
