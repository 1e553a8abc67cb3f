/*
 * Builds broken media for tests, either from scratch or from the bytes of good fixtures.
 * writePngBomb makes a real PNG whose small deflate stream decodes to a huge all-zero picture. The
 * size patchers overwrite the declared sizes in JPEG, AVI and HEIF copies without touching the
 * pixel data. They scan the bytes for a marker or a four-letter box name and rewrite fixed offsets
 * after it, at every match except in AVI headers, where only the first is changed. zlib supplies
 * both the compressed stream and the CRC that ends each PNG chunk.
 */
#include "support/hostile_media.h"

#include "support/test_support.h"

#include <zlib.h>

#include <vector>

namespace testing_support {

namespace {

// Puts the most significant byte first, as PNG lengths, sizes and CRCs require.
void putBigEndian32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Overwrites four bytes that already exist, lowest first; the callers check that offset+4 fits.
void putLittleEndian32(std::string& bytes, size_t offset, uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) bytes[offset + byte] = static_cast<char>((value >> (8 * byte)) & 0xFF);
}

// Each PNG chunk holds its data length, the four-letter type and the data, then a CRC-32 computed
// over the type and data but not the length.
void appendPngChunk(std::string& png, const char* type, const std::string& data) {
    putBigEndian32(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    putBigEndian32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

bool writePngBomb(const std::filesystem::path& path, uint32_t width, uint32_t height) {
    // Each row: filter byte 0, then width bits of zero.
    const size_t rowBytes = 1 + (width + 7) / 8;
    const std::vector<unsigned char> row(rowBytes, 0);
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return false;
    std::string compressed;
    std::vector<unsigned char> buffer(1 << 16);
    // Feeds the same zero row once per picture row, with Z_FINISH on the last row only. The inner
    // loop drains output each time the 64 KiB buffer fills, so no compressed bytes are lost.
    for (uint32_t y = 0; y < height; ++y) {
        stream.next_in = const_cast<unsigned char*>(row.data());
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);

    std::string header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // bit depth 1, grey, deflate, filter 0, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", compressed);
    // IEND has no data, so the chunk is just a zero length, its type and its CRC.
    appendPngChunk(png, "IEND", {});
    writeFile(path, png);
    return true;
}

std::string withJpegSize(std::string jpeg, uint16_t width, uint16_t height) {
    // Every start-of-frame marker (FFC0..FFCF, except DHT C4, JPG C8, DAC CC)
    // holds length, precision, then height and width, big-endian.
    for (size_t at = 0; at + 9 < jpeg.size(); ++at) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 ||
            marker == 0xC8 || marker == 0xCC) {
            continue;
        }
        // Offsets from the 0xFF: 2..3 hold the length, 4 the precision, 5..6 the height and 7..8
        // the width.
        jpeg[at + 5] = static_cast<char>(height >> 8);
        jpeg[at + 6] = static_cast<char>(height & 0xFF);
        jpeg[at + 7] = static_cast<char>(width >> 8);
        jpeg[at + 8] = static_cast<char>(width & 0xFF);
    }
    return jpeg;
}

std::string withAviSize(std::string avi, uint16_t width, uint16_t height, DeclaredIn where) {
    if (where != DeclaredIn::Frames) {
        // The main header's dwWidth and dwHeight, and the video format's biWidth and biHeight.
        if (const size_t main = avi.find("avih"); main != std::string::npos && main + 8 + 40 <= avi.size()) {
            putLittleEndian32(avi, main + 8 + 32, width);
            putLittleEndian32(avi, main + 8 + 36, height);
        }
        // The video format's data begins with its own size, then biWidth at 4 and biHeight at 8.
        if (const size_t format = avi.find("strf"); format != std::string::npos && format + 8 + 12 <= avi.size()) {
            putLittleEndian32(avi, format + 8 + 4, width);
            putLittleEndian32(avi, format + 8 + 8, height);
        }
    }
    if (where != DeclaredIn::Container) {
        const size_t frames = avi.find("movi");
        // Only the bytes from "movi" on go through withJpegSize, so the container headers before
        // it are left as they are.
        if (frames != std::string::npos) avi = avi.substr(0, frames) + withJpegSize(avi.substr(frames), width, height);
    }
    return avi;
}

std::string truncated(const std::string& bytes, size_t length) { return bytes.substr(0, length); }

std::string bitFlipped(std::string bytes, size_t start, size_t step) {
    // Inverts all eight bits of each chosen byte; for example, start 100 and step 1000 change
    // bytes 100, 1100, 2100 and so on up to the end.
    for (size_t at = start; at < bytes.size(); at += step) bytes[at] = static_cast<char>(~bytes[at]);
    return bytes;
}

std::string withHeifSize(std::string heif, uint32_t width, uint32_t height) {
    // "ispe", 4 bytes of version and flags, then width and height, big-endian.
    for (size_t at = heif.find("ispe"); at != std::string::npos && at + 16 <= heif.size();
         at = heif.find("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            heif[at + 8 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xff);
            heif[at + 12 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xff);
        }
    }
    return heif;
}

}  // namespace testing_support
