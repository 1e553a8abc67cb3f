// The gallery server's package check and unpacking: whatever an upload holds,
// an accepted package has only safe relative paths and data inside it, agrees
// with the plain reader of the format, and unpacks below its own folder only.
#include "fuzz_check.h"
#include "publish/package_reader.h"
#include "server/package_check.h"
#include "server/package_unpack.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    server::PackageLimits limits;
    limits.maxEntries = 64;
    const server::PackageCheck check = server::checkPackageBytes(bytes, limits);
    if (!check.sound()) return 0;

    const auto records = publish_test::readPackage(bytes);
    fuzz::check(records.has_value(), "an accepted package is well-formed");
    fuzz::check(records->size() == check.entries.size(), "every record is checked");
    for (size_t i = 0; i < check.entries.size(); ++i) {
        const server::CheckedEntry& entry = check.entries[i];
        const std::filesystem::path path(entry.path);
        fuzz::check(!entry.path.empty() && path.is_relative(), "entry paths are relative");
        for (const auto& part : path) fuzz::check(part != ".." && part != ".", "entry paths never climb");
        fuzz::check(entry.isFolder == (*records)[i].isFolder, "folders are folders");
        if (!entry.isFolder) {
            fuzz::check(entry.dataOffset + entry.size <= size, "file data lies inside the package");
            fuzz::check(bytes.substr(entry.dataOffset, entry.size) == (*records)[i].data, "file data is the record's");
        }
    }

    // Unpacking writes below the given folder and nowhere else.
    const std::filesystem::path package = fuzz::scratchPath("upload.pkg");
    const std::filesystem::path root = fuzz::scratchPath("unpacked");
    fuzz::writeBytes(package, bytes);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "gallery");
    std::string error;
    server::unpackPackage(package, check, root / "gallery", error);
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        fuzz::check(entry.path().filename() == "gallery", "nothing is written beside the gallery folder");
    }
    return 0;
}
