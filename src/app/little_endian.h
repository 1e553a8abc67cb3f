#pragma once
// Little-endian numbers and UTF-16LE texts, the byte order of every file and
// message the program writes: album files, settings, BMP headers, packages,
// gallery text files and the upload protocol.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Appends the `size` lowest bytes of `value`, lowest first.
inline void appendLittleEndian(std::string& out, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void appendU16(std::string& out, uint16_t value) { appendLittleEndian(out, value, 2); }
inline void appendU32(std::string& out, uint32_t value) { appendLittleEndian(out, value, 4); }

// Writes the `size` lowest bytes of `value` at `at` (which must have room).
inline void storeLittleEndian(char* at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The number held in `size` bytes at `at`, lowest first (size at most 8).
inline uint64_t loadLittleEndian(const void* at, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// The code units of `text`, two bytes each, low byte first.
inline std::string utf16LittleEndian(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char16_t unit : text) appendU16(out, unit);
    return out;
}

}  // namespace core
