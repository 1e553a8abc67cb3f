#include "imaging/vips_operations.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace core {

using vips::VImage;

VImage jpegReady(VImage picture) {
    if (picture.interpretation() == VIPS_INTERPRETATION_CMYK && picture.bands() >= 4) {
        picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (picture.format() != VIPS_FORMAT_UCHAR) {
        const bool grey = picture.bands() <= 2;
        picture = picture.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
        if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
    }
    if (picture.has_alpha()) {
        picture = picture.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
    }
    if (picture.bands() == 2) picture = picture.extract_band(0);
    if (picture.bands() > 3) picture = picture.extract_band(0, VImage::option()->set("n", 3));
    return picture;
}

VImage resizeExact(const VImage& picture, int width, int height) {
    if (picture.width() == width && picture.height() == height) return picture;
    VImage scaled = picture.resize(static_cast<double>(width) / picture.width(),
                                   VImage::option()->set("vscale", static_cast<double>(height) / picture.height()));
    if (scaled.width() != width || scaled.height() != height) {
        // embed crops a pixel too many and repeats the edge for one too few.
        scaled = scaled.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return scaled;
}

int boxShrinkFactor(int width, int height, std::initializer_list<std::pair<int, int>> targets) {
    int factor = std::max(width, height);
    bool anyTarget = false;
    for (const auto& [targetWidth, targetHeight] : targets) {
        if (targetWidth <= 0 || targetHeight <= 0) continue;
        anyTarget = true;
        factor = std::min({factor, width / (2 * targetWidth), height / (2 * targetHeight)});
    }
    return anyTarget ? std::max(factor, 1) : 1;
}

VImage boxShrink(const VImage& picture, int factor) {
    const int bands = picture.bands();
    const int outWidth = picture.width() / factor;
    const int outHeight = picture.height() / factor;
    const size_t rowSamples = static_cast<size_t>(picture.width()) * bands;
    const size_t usedSamples = static_cast<size_t>(outWidth) * factor * bands;
    const size_t outSize = static_cast<size_t>(outWidth) * outHeight * bands;
    const uint32_t count = static_cast<uint32_t>(factor * factor);
    const auto* in = static_cast<const uint8_t*>(picture.data());
    auto* out = static_cast<uint8_t*>(g_malloc(outSize));

    // Sum `factor` rows into one row of column sums, then each block of
    // `factor` columns of those sums into one pixel.
    std::vector<uint32_t> columnSums(usedSamples);
    uint8_t* outSample = out;
    for (int outY = 0; outY < outHeight; ++outY) {
        std::fill(columnSums.begin(), columnSums.end(), 0u);
        for (int row = 0; row < factor; ++row) {
            const uint8_t* line = in + static_cast<size_t>(outY * factor + row) * rowSamples;
            for (size_t i = 0; i < usedSamples; ++i) columnSums[i] += line[i];
        }
        const uint32_t* column = columnSums.data();
        for (int outX = 0; outX < outWidth; ++outX, column += static_cast<size_t>(factor) * bands) {
            for (int band = 0; band < bands; ++band) {
                uint32_t sum = 0;
                for (int c = 0; c < factor; ++c) sum += column[static_cast<size_t>(c) * bands + band];
                *outSample++ = static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return VImage::new_from_memory_steal(out, outSize, outWidth, outHeight, bands, VIPS_FORMAT_UCHAR);
}

std::string encodeJpeg(const VImage& picture, std::optional<int> quality) {
    vips::VOption* options = VImage::option()->set("strip", true);
    if (quality) options->set("Q", std::clamp(*quality, 1, 100));
    VipsBlob* blob = picture.jpegsave_buffer(options);
    const std::unique_ptr<VipsArea, decltype(&vips_area_unref)> owner(VIPS_AREA(blob), vips_area_unref);
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    return std::string(static_cast<const char*>(data), length);
}

}  // namespace core
