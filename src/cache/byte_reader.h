/*
 * Hands out fixed-size little-endian numbers and byte slices from the front of a view, shrinking
 * the view as it goes; a read longer than what remains returns nothing and consumes nothing.
 */
#pragma once
// Reads little-endian fields from a byte buffer, refusing to run past its end.
#include "app/little_endian.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<uint64_t> number(size_t size) {
        if (m_bytes.size() < size) return std::nullopt;
        const uint64_t value = loadLittleEndian(m_bytes.data(), size);
        m_bytes.remove_prefix(size);
        return value;
    }
    // The returned slice points into the caller's buffer, which must outlive it.
    std::optional<std::string_view> bytes(size_t size) {
        if (m_bytes.size() < size) return std::nullopt;
        const std::string_view part = m_bytes.substr(0, size);
        m_bytes.remove_prefix(size);
        return part;
    }
    bool atEnd() const { return m_bytes.empty(); }

private:
    std::string_view m_bytes;
};

}  // namespace core
