/*
 * Decodes a picture with libvips in sequential mode and refuses it if its declared pixel count is
 * too large. Otherwise it encodes the picture as JPEG in memory and hands the bytes to a one-step
 * file write.
 */
#include "imaging/jpeg_conversion.h"

#include "app/file_io.h"
#include "app/media_limits.h"
#include "imaging/vips_operations.h"
#include "imaging/vips_runtime.h"

#include <optional>
#include <string>

namespace core {

bool convertPictureToJpeg(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (!jpegEncoderAvailable()) return false;
    std::string jpeg;
    try {
        const vips::VImage picture = vips::VImage::new_from_file(
            source.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        // The size comes from the header, so this runs before any pixels are decoded.
        if (exceedsPixelLimit(picture.width(), picture.height(), kMaxPicturePixels)) return false;
        jpeg = encodeJpeg(jpegReady(picture), std::nullopt);
    } catch (const vips::VError&) {
        return false;
    }
    return writeFileAtomically(target, jpeg);
}

}  // namespace core
