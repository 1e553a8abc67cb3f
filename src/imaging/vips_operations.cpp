/*
 * Implements the libvips steps behind the gallery JPEGs. jpegReady brings any decoded picture to
 * 8-bit sRGB or grey without alpha. boxShrinkFactor picks a whole block size that still leaves
 * twice every target size, and boxShrink averages those blocks in one pass using addRowSums and
 * reduceColumnSums, which hold 16-bit column sums for one output row at a time. resizeExact scales
 * to the exact fitted size, and encodeJpeg writes the bytes.
 */
#include "imaging/vips_operations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace core {

using vips::VImage;

VImage jpegReady(VImage picture) {
    if (picture.interpretation() == VIPS_INTERPRETATION_CMYK && picture.bands() >= 4) {
        picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (picture.format() != VIPS_FORMAT_UCHAR) {
        // One or two bands are grey, with or without alpha; more bands are treated as colour.
        const bool grey = picture.bands() <= 2;
        picture = picture.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
        // colourspace can leave samples wider than 8 bits, so the cast forces them to 8 bits.
        if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
    }
    if (picture.has_alpha()) {
        // The samples are already 8-bit here, so 255 is white. A one-element background applies to
        // every colour band, and flatten drops the alpha band.
        picture = picture.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
    }
    // Two bands without alpha: only the first, grey band is kept.
    if (picture.bands() == 2) picture = picture.extract_band(0);
    // More than three bands without alpha: only the first three, colour bands are kept.
    if (picture.bands() > 3) picture = picture.extract_band(0, VImage::option()->set("n", 3));
    return picture;
}

VImage resizeExact(const VImage& picture, int width, int height) {
    // The same size returns the picture as it is, with no resampling.
    if (picture.width() == width && picture.height() == height) return picture;
    // Each axis gets its own scale, so the caller sets the shape. For example, 3000x2000 to
    // 1500x1000 gives a scale of 0.5 and a vscale of 0.5.
    VImage scaled = picture.resize(static_cast<double>(width) / picture.width(),
                                   VImage::option()->set("vscale", static_cast<double>(height) / picture.height()));
    if (scaled.width() != width || scaled.height() != height) {
        // embed crops a pixel too many and repeats the edge for one too few.
        scaled = scaled.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return scaled;
}

// Starts from the longer side as an upper bound. Each usable target then caps the factor at
// width/(2*targetWidth) and height/(2*targetHeight), worked in 64 bits so the doubling cannot
// overflow. Example: 6000x4000 with targets 1500x1000 and 300x200 gives min(2, 2, 10, 10) = 2.
int boxShrinkFactor(int width, int height, std::initializer_list<std::pair<int, int>> targets) {
    int factor = std::max(width, height);
    bool anyTarget = false;
    for (const auto& [targetWidth, targetHeight] : targets) {
        if (targetWidth <= 0 || targetHeight <= 0) continue;
        anyTarget = true;
        const int64_t widthFactor = width / (2 * int64_t{targetWidth});
        const int64_t heightFactor = height / (2 * int64_t{targetHeight});
        factor = static_cast<int>(std::min({int64_t{factor}, widthFactor, heightFactor}));
    }
    // A target over half the picture gives 0, which becomes 1. Factors above the cap are cut so
    // the 16-bit sums in boxShrink cannot wrap.
    return anyTarget ? std::clamp(factor, 1, kMaxBoxShrinkFactor) : 1;
}

// Sixteen bytes are widened to 16-bit lanes and added per step, and memcpy keeps the unaligned
// loads and stores defined. The remaining samples are added one by one. Sums wrap at 65536, so at
// most 257 rows of 255 (65535) may be added.
void addRowSums(uint16_t* sums, const uint8_t* line, size_t count) {
    using Bytes = uint8_t __attribute__((vector_size(16)));
    using Words = uint16_t __attribute__((vector_size(32)));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Bytes bytes;
        Words words;
        std::memcpy(&bytes, line + i, sizeof bytes);
        std::memcpy(&words, sums + i, sizeof words);
        words += __builtin_convertvector(bytes, Words);
        std::memcpy(sums + i, &words, sizeof words);
    }
    for (; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + line[i]);
}

void reduceColumnSums(const uint16_t* sums, int outWidth, int bands, int factor, uint8_t* out) {
    // Rounded division by factor^2 as a multiplication by a 48-bit fixed-point
    // reciprocal; exact for every sum of up to 257^2 samples of 255.
    const uint32_t count = static_cast<uint32_t>(factor * factor);
    // Ceiling of 2^48/count, so the quotient never falls short. For factor 2: count 4, reciprocal
    // 2^46, half 2, and a sum of 10 gives (12*2^46)>>48 = 3, which is 2.5 rounded up.
    const uint64_t reciprocal = ((uint64_t{1} << 48) + count - 1) / count;
    const uint32_t half = count / 2;
    auto average = [&](uint32_t sum) { return static_cast<uint8_t>(((sum + half) * reciprocal) >> 48); };
    const size_t blockSamples = static_cast<size_t>(factor) * bands;
    // Each output sample adds the column sums of `factor` neighbouring pixels in one band. Three
    // bands take an unrolled path, and any other band count steps through the block by `bands`.
    if (bands == 3) {
        for (int outX = 0; outX < outWidth; ++outX, sums += blockSamples) {
            uint32_t red = 0, green = 0, blue = 0;
            for (const uint16_t* pixel = sums; pixel < sums + blockSamples; pixel += 3) {
                red += pixel[0];
                green += pixel[1];
                blue += pixel[2];
            }
            *out++ = average(red);
            *out++ = average(green);
            *out++ = average(blue);
        }
        return;
    }
    for (int outX = 0; outX < outWidth; ++outX, sums += blockSamples) {
        for (int band = 0; band < bands; ++band) {
            uint32_t sum = 0;
            for (size_t sample = band; sample < blockSamples; sample += bands) sum += sums[sample];
            *out++ = average(sum);
        }
    }
}

// Reads the picture as packed 8-bit rows of width*bands samples. For each output row, `factor`
// input rows are summed per column and then reduced. Example: 1001x750 at factor 4 gives 250x187,
// and the last column and the last 2 rows are skipped.
VImage boxShrink(const VImage& picture, int factor) {
    const int bands = picture.bands();
    const int outWidth = picture.width() / factor;
    const int outHeight = picture.height() / factor;
    const size_t rowSamples = static_cast<size_t>(picture.width()) * bands;
    // Only whole blocks are summed, so the leftover width % factor columns are never read.
    const size_t usedSamples = static_cast<size_t>(outWidth) * factor * bands;
    const size_t outRowSamples = static_cast<size_t>(outWidth) * bands;
    const auto* in = static_cast<const uint8_t*>(picture.data());
    // new_from_memory_steal hands this g_malloc buffer to the returned image.
    auto* out = static_cast<uint8_t*>(g_malloc(outRowSamples * outHeight));

    std::vector<uint16_t> columnSums(usedSamples);
    for (int outY = 0; outY < outHeight; ++outY) {
        // Each output row covers only its own `factor` input rows, so the sums restart at zero.
        std::fill(columnSums.begin(), columnSums.end(), uint16_t{0});
        for (int row = 0; row < factor; ++row) {
            addRowSums(columnSums.data(), in + static_cast<size_t>(outY * factor + row) * rowSamples, usedSamples);
        }
        reduceColumnSums(columnSums.data(), outWidth, bands, factor, out + outY * outRowSamples);
    }
    return VImage::new_from_memory_steal(out, outRowSamples * outHeight, outWidth, outHeight, bands,
                                         VIPS_FORMAT_UCHAR);
}

std::string encodeJpeg(const VImage& picture, std::optional<int> quality, HuffmanTables tables) {
    vips::VOption* options =
        VImage::option()->set("strip", true)->set("optimize_coding", tables == HuffmanTables::Optimised);
    if (quality) options->set("Q", std::clamp(*quality, 1, 100));
    VipsBlob* blob = picture.jpegsave_buffer(options);
    // The blob is released when the function returns, including when building the string throws,
    // after its bytes are copied.
    const std::unique_ptr<VipsArea, decltype(&vips_area_unref)> owner(VIPS_AREA(blob), vips_area_unref);
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    return std::string(static_cast<const char*>(data), length);
}

}  // namespace core
