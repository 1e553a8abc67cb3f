#include "imaging/bmp_file.h"

#include "app/little_endian.h"
#include "app/write_or_remove.h"

namespace core {

std::string bmpHeader(int32_t width, int32_t height, uint32_t sampleLength) {
    std::string header;
    header.reserve(kBmpHeaderSize);
    // File header.
    appendLittleEndian(header, 0x4D42, 2);  // "BM"
    appendLittleEndian(header, sampleLength + kBmpHeaderSize, 4);
    appendLittleEndian(header, 0, 4);  // two reserved fields
    appendLittleEndian(header, kBmpHeaderSize, 4);
    // Information header.
    appendLittleEndian(header, 40, 4);
    appendLittleEndian(header, static_cast<uint32_t>(width), 4);
    appendLittleEndian(header, static_cast<uint32_t>(height), 4);
    appendLittleEndian(header, 1, 2);   // planes
    appendLittleEndian(header, 24, 2);  // bits per pixel
    header.append(24, '\0');         // no compression, image size, resolutions and colour counts all 0
    return header;
}

bool writeBmpFile(const std::filesystem::path& path, int32_t width, int32_t height, std::string_view rows) {
    return writeFileOrRemove(path, {bmpHeader(width, height, static_cast<uint32_t>(rows.size())), rows});
}

}  // namespace core
