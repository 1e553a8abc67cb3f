#pragma once
// Reads a package back the way the server does: nameLength, name, size, then
// `size` data bytes unless size is the folder mark, to the end of the file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish_test {

struct PackageRecord {
    std::string name;  // the raw 8-bit name
    bool isFolder = false;
    std::string data;

    bool operator==(const PackageRecord&) const = default;
};

// Every record, or nothing when the bytes do not end exactly on a record boundary.
inline std::optional<std::vector<PackageRecord>> readPackage(std::string_view bytes) {
    auto takeUint32 = [&bytes](uint32_t& value) {
        if (bytes.size() < 4) return false;
        value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
        bytes.remove_prefix(4);
        return true;
    };
    std::vector<PackageRecord> records;
    while (!bytes.empty()) {
        PackageRecord record;
        uint32_t nameLength = 0;
        uint32_t size = 0;
        if (!takeUint32(nameLength) || nameLength == 0 || bytes.size() < nameLength) return std::nullopt;
        record.name = std::string(bytes.substr(0, nameLength));
        bytes.remove_prefix(nameLength);
        if (!takeUint32(size)) return std::nullopt;
        record.isFolder = size == 0xFFFFFFFF;
        if (!record.isFolder) {
            if (bytes.size() < size) return std::nullopt;
            record.data = std::string(bytes.substr(0, size));
            bytes.remove_prefix(size);
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace publish_test
