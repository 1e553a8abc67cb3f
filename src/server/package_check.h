#pragma once
// Checks an uploaded package before anything of it is written: every record
// complete, every size inside the package, every name a safe relative path.
// The check is a pure function over the package's bytes (or a file read piece
// by piece), so it can be driven by a fuzzer as easily as by the server.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// One record of a checked package.
struct CheckedEntry {
    std::string path;       // relative UTF-8 path with "/" between components, no trailing "/"
    bool isFolder = false;
    uint64_t dataOffset = 0;  // where the file's bytes start in the package
    uint32_t size = 0;        // file length; 0 for a folder
};

struct PackageCheck {
    std::vector<CheckedEntry> entries;  // in package order; only when the package is sound
    std::string problem;                // why the package is refused; empty when sound
    bool sound() const { return problem.empty(); }
};

// Limits that keep a hostile package from exhausting the server.
struct PackageLimits {
    size_t maxEntries = 200000;
    size_t maxNameBytes = 1024;  // one record's name
    size_t maxDepth = 32;        // components in one path
};

// Reads `length` bytes at `offset` into `out`; false when they cannot be read.
using PackageReader = std::function<bool(uint64_t offset, char* out, size_t length)>;

PackageCheck checkPackage(const PackageReader& read, uint64_t packageLength, const PackageLimits& limits = {});
PackageCheck checkPackageBytes(std::string_view bytes, const PackageLimits& limits = {});
PackageCheck checkPackageFile(const std::filesystem::path& package, const PackageLimits& limits = {});
// Reads `length` bytes at `offset` of an open file, through short reads and
// interrupted calls; false when the file ends first or a read fails.
bool readExactly(int fd, uint64_t offset, char* out, size_t length);

// The UTF-8 path of one package name ("a\b\c", folders ending with "\"), or
// nothing with the reason in `problem` when the name is unsafe: empty parts,
// "." or "..", a drive, a root, "/", NUL or other control characters, and
// names that Windows reserves (CON, NUL, COM1, "a:b", trailing dots), since
// galleries are also copied to and viewed on Windows.
std::optional<std::string> safeRelativePath(std::string_view packageName, bool isFolder, std::string& problem);

}  // namespace server
