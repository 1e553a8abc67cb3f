#include "imaging/bmp_file.h"

namespace core {

namespace {

void putLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string bmpHeader(int32_t width, int32_t height, uint32_t sampleLength) {
    std::string header;
    header.reserve(kBmpHeaderSize);
    // File header.
    putLittleEndian(header, 0x4D42, 2);  // "BM"
    putLittleEndian(header, sampleLength + kBmpHeaderSize, 4);
    putLittleEndian(header, 0, 4);  // two reserved fields
    putLittleEndian(header, kBmpHeaderSize, 4);
    // Information header.
    putLittleEndian(header, 40, 4);
    putLittleEndian(header, static_cast<uint32_t>(width), 4);
    putLittleEndian(header, static_cast<uint32_t>(height), 4);
    putLittleEndian(header, 1, 2);   // planes
    putLittleEndian(header, 24, 2);  // bits per pixel
    header.append(24, '\0');         // no compression, image size, resolutions and colour counts all 0
    return header;
}

}  // namespace core
