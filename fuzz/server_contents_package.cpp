// The gallery server's reading of a contents package and of the manifest in
// it: whatever an upload holds, an accepted manifest is in its one exact
// form, every name it plans is a safe relative path, and every content
// record lies inside the package.
#include "fuzz_check.h"
#include "publish/content_manifest.h"
#include "server/gallery_assembly.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The manifest alone: accepted texts are the canonical form of what they hold.
    core::ManifestLimits manifestLimits;
    manifestLimits.maxEntries = 64;
    const core::ManifestParse parsed = core::parseManifest(bytes, manifestLimits);
    if (parsed.manifest) {
        fuzz::check(core::formatManifest(*parsed.manifest) == bytes, "an accepted manifest is in its exact form");
        std::string problem;
        if (auto plan = server::planOfManifest(*parsed.manifest, server::PackageLimits{}, problem)) {
            for (const std::string& path : plan->paths) {
                const std::filesystem::path relative(path);
                fuzz::check(!path.empty() && relative.is_relative(), "planned paths are relative");
                for (const auto& part : relative) fuzz::check(part != ".." && part != ".", "planned paths never climb");
            }
        }
    }

    // The same bytes as a contents package.
    const std::filesystem::path package = fuzz::scratchPath("contents.pkg");
    fuzz::writeBytes(package, bytes);
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    server::PackageLimits limits;
    limits.maxEntries = 64;
    std::string problem;
    const auto contents = server::readContentsPackage(fd, size, limits, problem);
    ::close(fd);
    if (!contents) {
        fuzz::check(!problem.empty(), "a refusal says why");
        return 0;
    }
    fuzz::check(contents->plan.paths.size() == contents->plan.manifest.entries.size(), "every entry has its path");
    for (const server::CheckedEntry& entry : contents->contents.entries) {
        fuzz::check(entry.dataOffset + entry.size <= size, "content data lies inside the package");
    }
    return 0;
}
