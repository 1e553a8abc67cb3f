#pragma once
// Package records built byte by byte, for packages no real writer would make.
#include <cstdint>
#include <string>

namespace server_test {

inline std::string uint32le(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

inline std::string fileRecord(const std::string& name, const std::string& data) {
    return uint32le(static_cast<uint32_t>(name.size())) + name + uint32le(static_cast<uint32_t>(data.size())) + data;
}

inline std::string folderRecord(const std::string& name) {
    return uint32le(static_cast<uint32_t>(name.size())) + name + uint32le(0xFFFFFFFF);
}

}  // namespace server_test
