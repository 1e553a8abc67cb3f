/*
 * Makes pictures and movies the way phone cameras store them: the pixels turned against the
 * display turn, plus a tag that turns them back. The tag is the libvips orientation for files
 * libvips writes, the HEIF orientation and an EXIF block for HEIC, and the track matrix for
 * movies. Each picture is a dark frame with a bright block in its upright top-left quarter, so
 * brightCorner can tell from a decoded result which way it was shown. libvips draws and saves most
 * pictures, libheif encodes HEIC, and ffmpeg makes movies whose tkhd matrix is then patched in the
 * file. The functions that catch vips::VError return false or a neutral value instead.
 */
#include "support/phone_media.h"

#include "imaging/vips_runtime.h"
#include "support/test_support.h"

#include <libheif/heif.h>
#include <vips/vips8>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace testing_support {

namespace {

using vips::VImage;

// Starts libvips, then makes a background of value 20 in three bands with a block of 235 a quarter
// wide and high at the origin; for example, 320x240 gets an 80x60 block. The copy marks the bands
// as sRGB.
VImage uprightPicture(int width, int height) {
    core::ensureVipsStarted();
    VImage picture = (VImage::black(width, height, VImage::option()->set("bands", 3)) + 20).cast(VIPS_FORMAT_UCHAR);
    const VImage block =
        (VImage::black(width / 4, height / 4, VImage::option()->set("bands", 3)) + 235).cast(VIPS_FORMAT_UCHAR);
    return picture.insert(block, 0, 0).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The upright picture as a camera stores it when a viewer must turn it
// clockwise by `displayTurn`: turned the other way.
VImage storedPicture(int width, int height, int displayTurn) {
    const VImage upright = uprightPicture(width, height);
    switch (displayTurn) {
        // Turning by 270 here means 90 the other way, so a viewer's clockwise 90 brings the
        // picture back upright.
        case 90: return upright.rot(VIPS_ANGLE_D270);
        case 180: return upright.rot(VIPS_ANGLE_D180);
        case 270: return upright.rot(VIPS_ANGLE_D90);
        default: return upright;
    }
}

// The EXIF orientation value for each clockwise display turn; any other turn, 0 included, maps to
// 1, upright.
int orientationFor(int displayTurn) {
    switch (displayTurn) {
        case 90: return 6;
        case 180: return 3;
        case 270: return 8;
        default: return 1;
    }
}

// A minimal little-endian EXIF (TIFF) block with one tag: the orientation.
std::string exifWithOrientation(int orientation) {
    // The orientation is written as the low byte of the little-endian value field.
    return bytes({'I', 'I', 42, 0, 8, 0, 0, 0,  // TIFF header, first IFD at 8
                  1, 0,                           // one entry
                  0x12, 0x01, 3, 0, 1, 0, 0, 0,   // tag 0x0112 SHORT, count 1
                  orientation, 0, 0, 0,           // value
                  0, 0, 0, 0});                   // no next IFD
}

// These deleters let unique_ptr free each libheif object with its own release call on every early
// return.
struct HeifContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsDeleter {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

// Reads four bytes big-endian, as QuickTime boxes store numbers; the caller keeps `at + 4` inside
// the data.
uint32_t readBigEndian32(const std::string& data, size_t at) {
    return (uint32_t{static_cast<uint8_t>(data[at])} << 24) | (uint32_t{static_cast<uint8_t>(data[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(data[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(data[at + 3])};
}

// Negative matrix entries such as -0x10000 are written as their two's-complement bits.
void writeBigEndian32(std::string& data, size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((bits >> (24 - 8 * i)) & 0xff);
}

}  // namespace

bool writeStoredPicture(const std::filesystem::path& path, int width, int height, int displayTurn,
                        std::optional<int> orientation) {
    try {
        VImage stored = storedPicture(width, height, displayTurn);
        // An explicit orientation overrides the one matching the turn, so a test can store a
        // contradicting tag; tag 1 is not set at all.
        const int tag = orientation.value_or(orientationFor(displayTurn));
        if (tag != 1) stored.set(VIPS_META_ORIENTATION, tag);
        const std::string extension = path.extension().string();
        // AVIF goes through heifsave with AV1 compression, and effort 0 is the fastest setting;
        // other extensions let write_to_file choose the saver.
        if (extension == ".avif") {
            stored.heifsave(path.c_str(), VImage::option()
                                              ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)
                                              ->set("effort", 0));
        } else {
            stored.write_to_file(path.c_str());
        }
        return true;
    } catch (const vips::VError&) {
        return false;
    }
}

bool writeRotatedHeic(const std::filesystem::path& path, int width, int height, int displayTurn) {
    VImage stored = storedPicture(width, height, displayTurn);
    size_t size = 0;
    // write_to_memory returns packed pixels, here 3 bytes each, and g_free releases them when the
    // function returns.
    const std::unique_ptr<void, decltype(&g_free)> pixels(stored.write_to_memory(&size), g_free);

    const std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    // A nonzero error code ends the call with false before any file is written.
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code) return false;
    const std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), 90);

    heif_image* rawImage = nullptr;
    if (heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &rawImage).code) {
        return false;
    }
    const std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    heif_image_add_plane(image.get(), heif_channel_interleaved, stored.width(), stored.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const auto* source = static_cast<const uint8_t*>(pixels.get());
    // Copies row by row because the plane's stride may exceed the packed source row of width*3
    // bytes, such as 300 bytes for width 100.
    for (int y = 0; y < stored.height(); ++y) {
        std::memcpy(plane + static_cast<size_t>(y) * stride, source + static_cast<size_t>(y) * stored.width() * 3,
                    static_cast<size_t>(stored.width()) * 3);
    }

    const std::unique_ptr<heif_encoding_options, HeifOptionsDeleter> options(heif_encoding_options_alloc());
    // The turn is given to libheif both as the image orientation and in EXIF below, so a reader of
    // either one sees the same turn.
    options->image_orientation = static_cast<heif_orientation>(orientationFor(displayTurn));
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle).code) {
        return false;
    }
    const std::string exif = exifWithOrientation(orientationFor(displayTurn));
    const heif_error added =
        heif_context_add_exif_metadata(context.get(), handle, exif.data(), static_cast<int>(exif.size()));
    // The handle is released before the error check, so it is freed on both paths.
    heif_image_handle_release(handle);
    if (added.code) return false;
    return heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

std::string exifWithCaptureTime(const std::string& taken) {
    // The "Exif" prefix and two zeros come before the TIFF data; the offsets inside count from the
    // TIFF header: 8 + 2 + 12 + 4 = 26 for the Exif IFD, and 26 + 2 + 12 + 4 = 44 for the text.
    std::string exif = "Exif" + std::string(2, '\0');
    exif += bytes({'I', 'I', 42, 0, 8, 0, 0, 0,   // TIFF header, first IFD at 8
                   1, 0,                            // IFD0: one entry,
                   0x69, 0x87, 4, 0, 1, 0, 0, 0,    // the Exif IFD pointer (LONG)
                   26, 0, 0, 0,                     // at 26
                   0, 0, 0, 0,                      // no next IFD
                   1, 0,                            // Exif IFD: one entry,
                   0x03, 0x90, 2, 0, 20, 0, 0, 0,   // DateTimeOriginal, ASCII, 20 bytes
                   44, 0, 0, 0,                     // at 44
                   0, 0, 0, 0});
    // The time is cut to 19 characters and padded with zeros to the declared 20 bytes, so a full
    // text gets one terminating zero and a shorter one gets more.
    std::string text = taken.substr(0, 19);
    text.resize(20, '\0');
    return exif + text;
}

bool writeTransparentPng(const std::filesystem::path& path, int width, int height) {
    try {
        const VImage upright = uprightPicture(width, height);
        // Alpha is 255 everywhere except the bottom-right part from (width/2, height/2), which is
        // set to 0 and also made black; for width 101 that part starts at 50 and is 51 wide,
        // reaching the edge exactly.
        VImage alpha = (VImage::black(width, height) + 255).cast(VIPS_FORMAT_UCHAR);
        alpha = alpha.insert(VImage::black(width - width / 2, height - height / 2).cast(VIPS_FORMAT_UCHAR),
                             width / 2, height / 2);
        VImage picture = upright.insert(VImage::black(width - width / 2, height - height / 2,
                                                      VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR),
                                        width / 2, height / 2);
        picture.bandjoin(alpha).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path.c_str());
        return true;
    } catch (const vips::VError&) {
        return false;
    }
}

bool writeStoredMovie(const std::filesystem::path& path, int width, int height, int displayTurn,
                      const std::string& videoCodec, const std::string& audioCodec) {
    // For a turn of 90 or 270 the stored frame swaps width and height, so 320x240 upright becomes
    // 240x320 stored; the block is a quarter of the stored frame's sides.
    const bool sideways = displayTurn == 90 || displayTurn == 270;
    const int storedWidth = sideways ? height : width;
    const int storedHeight = sideways ? width : height;
    const int blockWidth = (sideways ? height : width) / 4;
    const int blockHeight = (sideways ? width : height) / 4;
    // Where the upright top-left block lies in the stored frame.
    const int blockX = displayTurn == 180 || displayTurn == 270 ? storedWidth - blockWidth : 0;
    const int blockY = displayTurn == 90 || displayTurn == 180 ? storedHeight - blockHeight : 0;
    std::ostringstream video;
    video << "color=c=0x141414:s=" << storedWidth << 'x' << storedHeight << ":r=25,drawbox=x=" << blockX
          << ":y=" << blockY << ":w=" << blockWidth << ":h=" << blockHeight << ":color=white:t=fill";
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", video.str(),
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                     "-t", "1", "-c:v", videoCodec, "-pix_fmt", "yuv420p", "-c:a", audioCodec};
    // x265 gets quiet logging and the hvc1 tag, VP9 the fastest realtime settings, and .3gp a mono
    // 8 kHz sound track.
    if (videoCodec == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
    if (videoCodec == "libvpx-vp9") args.insert(args.end(), {"-deadline", "realtime", "-cpu-used", "8"});
    if (path.extension() == ".3gp") args.insert(args.end(), {"-ar", "8000", "-ac", "1"});
    args.push_back(path.string());
    if (runProgram("/usr/bin/ffmpeg", args).exitCode != 0) return false;
    // An upright movie needs no matrix change; for any other turn, a patch that finds no picture
    // track fails the whole call.
    return displayTurn == 0 || setMovieDisplayTurn(path, displayTurn);
}

bool setMovieDisplayTurn(const std::filesystem::path& path, int displayTurn) {
    std::string data = readFile(path);
    constexpr int32_t one = 0x10000;
    // a b u / c d v / x y w, as FFmpeg reads them; u, v and w stay.
    std::array<int32_t, 4> abcd{one, 0, 0, one};
    if (displayTurn == 90) abcd = {0, one, -one, 0};
    if (displayTurn == 180) abcd = {-one, 0, 0, -one};
    if (displayTurn == 270) abcd = {0, -one, one, 0};
    bool patched = false;
    // Patches each tkhd box; the box starts 4 bytes before its type, which `at >= 4` guarantees
    // exists.
    for (size_t at = data.find("tkhd"); at != std::string::npos && at >= 4; at = data.find("tkhd", at + 4)) {
        const size_t box = at - 4;
        const bool version1 = data[box + 8] == 1;
        // Version 1 stores its times and duration in 64 bits, which moves the matrix 12 bytes
        // further: 48 from the box start for version 0, 60 for version 1.
        const size_t matrix = box + (version1 ? 60 : 48);
        if (matrix + 44 > data.size()) continue;
        // matrix + 36 is the track width, right after the 36-byte matrix.
        if (readBigEndian32(data, matrix + 36) == 0) continue;  // no picture: a sound track
        // Only a, b, c and d are written, at offsets 0, 4, 12 and 16.
        writeBigEndian32(data, matrix, abcd[0]);
        writeBigEndian32(data, matrix + 4, abcd[1]);
        writeBigEndian32(data, matrix + 12, abcd[2]);
        writeBigEndian32(data, matrix + 16, abcd[3]);
        patched = true;
    }
    // The file is rewritten only when some track was patched.
    if (patched) writeFile(path, data);
    return patched;
}

BrightCorner brightCorner(const std::filesystem::path& picture) {
    core::ensureVipsStarted();
    try {
        VImage image = VImage::new_from_file(picture.c_str());
        // Drops bands after the third, such as alpha, so the averages compare colour only.
        if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
        // Each corner region is a quarter of each side, and at least one pixel for tiny images.
        const int w = std::max(image.width() / 4, 1);
        const int h = std::max(image.height() / 4, 1);
        const std::array<std::pair<BrightCorner, double>, 4> corners = {{
            {BrightCorner::TopLeft, image.extract_area(0, 0, w, h).avg()},
            {BrightCorner::TopRight, image.extract_area(image.width() - w, 0, w, h).avg()},
            {BrightCorner::BottomRight, image.extract_area(image.width() - w, image.height() - h, w, h).avg()},
            {BrightCorner::BottomLeft, image.extract_area(0, image.height() - h, w, h).avg()},
        }};
        auto brightest = corners[0];
        for (const auto& corner : corners) {
            if (corner.second > brightest.second) brightest = corner;
        }
        // The brightest corner must exceed every other corner's average by at least 15; for
        // example, averages 235, 225, 20 and 20 give None, because 225 > 235 - 15.
        for (const auto& corner : corners) {
            if (corner.first != brightest.first && corner.second > brightest.second - 15) return BrightCorner::None;
        }
        return brightest.first;
    } catch (const vips::VError&) {
        return BrightCorner::None;
    }
}

std::string cornerName(BrightCorner corner) {
    switch (corner) {
        case BrightCorner::TopLeft: return "top left";
        case BrightCorner::TopRight: return "top right";
        case BrightCorner::BottomRight: return "bottom right";
        case BrightCorner::BottomLeft: return "bottom left";
        case BrightCorner::None: return "none";
    }
    // Reached only for a value outside the listed enumerators.
    return "none";
}

std::pair<int, int> pictureDimensions(const std::filesystem::path& picture) {
    core::ensureVipsStarted();
    try {
        const VImage image = VImage::new_from_file(picture.c_str());
        return {image.width(), image.height()};
    } catch (const vips::VError&) {
        // {0, 0} stands for a file libvips could not open.
        return {0, 0};
    }
}

}  // namespace testing_support
