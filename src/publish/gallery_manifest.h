#pragma once
// What the publishing job learns of a gallery folder in one read of its files:
// the manifest (each entry's package name, each file's size and SHA-256), the
// size and SHA-256 of the package that writePackage would make of it, and the
// entries no package could hold. Nothing is written. Runs on the publishing
// job's thread.
#include "app/job_control.h"
#include "publish/content_manifest.h"
#include "publish/package_file.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core {

struct GalleryManifest {
    ContentManifest manifest;
    std::vector<std::filesystem::path> relativePaths;  // beside manifest.entries
    int64_t packageSize = 0;
    std::string packageSha256;
    PackageReport report;  // what the package leaves out
};

// Nothing when `stop` was set or the hash could not be made.
std::optional<GalleryManifest> readGalleryManifest(const std::filesystem::path& galleryFolder, const StopFlag& stop);

// Writes the whole package of the gallery, entry by entry in the manifest's
// order (the order its hash was taken in). The report lists what could not be
// packed; the caller compares the package's size with the manifest's.
PackageReport writeManifestPackage(const std::filesystem::path& galleryFolder, const GalleryManifest& gallery,
                                   const std::filesystem::path& package, const StopFlag& stop);

// The package of a contents upload: first the manifest, as a record named
// kManifestRecordName (content_manifest.h), then one record for each content in `missing`, under
// the name of the first file that has it. False when a record could not be
// written, or `stop` was set.
bool writeContentsPackage(const std::filesystem::path& galleryFolder, const GalleryManifest& gallery,
                          const std::vector<ContentKey>& missing, const std::filesystem::path& package,
                          const StopFlag& stop);

// The bytes of the files whose contents are in `missing` (each content once).
uint64_t missingBytes(const std::vector<ContentKey>& missing);

}  // namespace core
