/*
 * Hashes a package file with SHA-256 in 1 MiB reads, checking the stop flag before each read; a
 * failure or a stop gives an empty string.
 */
#include "publish/package_digest.h"

#include "publish/sha256.h"

#include <fstream>
#include <vector>

namespace core {

std::string packageSha256(const std::filesystem::path& package, const StopFlag& stop) {
    std::ifstream in(package, std::ios::binary);
    Sha256 hash;
    if (!in || !hash.valid()) return {};
    std::vector<char> buffer(1 << 20);
    while (in) {
        if (stop.load()) return {};
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) hash.update(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // The loop also ends on a read error, and bad() tells that apart from the end of the file.
    if (in.bad() || !hash.valid()) return {};
    return hash.finishHex();
}

}  // namespace core
