#pragma once
// The uncompressed 24-bit BMP that a grabbed movie frame is written as: a
// 14-byte file header, a 40-byte information header, then the rows bottom-up
// in B, G, R order, each padded to a multiple of 4 bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

inline constexpr uint32_t kBmpHeaderSize = 54;

// Bytes in one stored row of a 24-bit picture `width` pixels wide.
inline uint32_t bmpRowStride(int32_t width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

// The 54 header bytes for a picture whose pixel data ("sample") is
// `sampleLength` bytes. A positive height means the rows are stored bottom-up.
std::string bmpHeader(int32_t width, int32_t height, uint32_t sampleLength);

// Writes a BMP file of `rows` (bottom-up, padded as above); a file that could
// not be written whole is removed. False then.
bool writeBmpFile(const std::filesystem::path& path, int32_t width, int32_t height, std::string_view rows);

}  // namespace core
