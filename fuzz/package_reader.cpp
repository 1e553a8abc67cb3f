// The package reader the tests use to check packages, as the server reads
// them: whatever it accepts must be written back to the same bytes.
#include "fuzz_check.h"
#include "publish/package_reader.h"

#include <cstdint>
#include <string>

namespace {

void putUint32(std::string& out, uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) out += static_cast<char>((value >> (8 * byte)) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto records = publish_test::readPackage(bytes);
    if (!records) return 0;
    std::string written;
    for (const publish_test::PackageRecord& record : *records) {
        fuzz::check(!record.name.empty(), "every record has a name");
        putUint32(written, static_cast<uint32_t>(record.name.size()));
        written += record.name;
        putUint32(written, record.isFolder ? 0xFFFFFFFFu : static_cast<uint32_t>(record.data.size()));
        if (!record.isFolder) written += record.data;
    }
    fuzz::check(written == bytes, "the records are the whole package, byte for byte");
    return 0;
}
