// The BMP a movie frame is written as: any size and pixels written with the
// program's header must read back, through libvips, to exactly those pixels,
// and convert to a JPEG of the same size.
#include "fuzz_check.h"
#include "imaging/bmp_file.h"
#include "imaging/jpeg_conversion.h"
#include "imaging/picture_loader.h"
#include "imaging/vips_runtime.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <vips/vips8>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Sizes from 1 to 70 keep each run small while covering every width remainder modulo 4, and so
    // every amount of row padding.
    const int32_t width = input.ConsumeIntegralInRange<int32_t>(1, 70);
    const int32_t height = input.ConsumeIntegralInRange<int32_t>(1, 70);
    // Rows are 3 bytes per pixel rounded up to a multiple of 4. Width 5 gives 15 bytes and a
    // stride of 16; width 4 gives exactly 12.
    const uint32_t stride = core::bmpRowStride(width);
    fuzz::check(stride % 4 == 0 && stride >= static_cast<uint32_t>(width) * 3 && stride < width * 3u + 4,
                "rows are the pixels padded to a multiple of 4");

    // Bottom-up rows of B, G, R with zero padding, from the fuzzer's bytes.
    std::string rows(static_cast<size_t>(stride) * height, '\0');
    for (int32_t y = 0; y < height; ++y) {
        // When the fuzzer's bytes run out, this returns fewer bytes, and the rest of the row keeps
        // its zero fill.
        const std::string pixels = input.ConsumeBytesAsString(static_cast<size_t>(width) * 3);
        rows.replace(static_cast<size_t>(y) * stride, pixels.size(), pixels);
    }
    const std::string header = core::bmpHeader(width, height, static_cast<uint32_t>(rows.size()));
    fuzz::check(header.size() == core::kBmpHeaderSize, "the header is 54 bytes");
    const std::filesystem::path bmp = fuzz::scratchPath("frame.bmp");
    fuzz::writeBytes(bmp, header + rows);

    fuzz::check(core::ensureVipsStarted(), "libvips starts");
    try {
        // copy_memory decodes into one packed buffer, so the pixels can be read through data() as
        // rows of width × bands bytes.
        const vips::VImage read = vips::VImage::new_from_file(bmp.c_str()).copy_memory();
        fuzz::check(read.width() == width && read.height() == height, "the size reads back");
        fuzz::check(read.bands() >= 3 && read.format() == VIPS_FORMAT_UCHAR, "the pixels read back as 8-bit colour");
        const auto* pixels = static_cast<const uint8_t*>(read.data());
        for (int32_t y = 0; y < height; ++y) {
            // BMP rows are stored bottom-up, so image row y comes from stored row height − 1 − y.
            const auto* stored = reinterpret_cast<const uint8_t*>(rows.data()) + static_cast<size_t>(height - 1 - y) * stride;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* got = pixels + (static_cast<size_t>(y) * width + x) * read.bands();
                // Stored pixels are in B, G, R order, so the red value libvips gives first is
                // compared with the third stored byte.
                fuzz::check(got[0] == stored[3 * x + 2] && got[1] == stored[3 * x + 1] && got[2] == stored[3 * x],
                            "every pixel reads back");
            }
        }
    } catch (const vips::VError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fuzz::check(false, "the written BMP reads back");
    }
    const std::filesystem::path jpeg = fuzz::scratchPath("frame.jpg");
    fuzz::check(core::convertPictureToJpeg(bmp, jpeg), "the BMP converts to JPEG");
    fuzz::check(core::pictureSize(jpeg) == core::PictureSize{width, height}, "the JPEG has the frame's size");
    return 0;
}
