/*
 * Walks a gallery folder once. It builds the manifest, the size and SHA-256 of the package that
 * would be written from the folder, and the list of entries left out. Each file's bytes feed two
 * running hashes: the file's own hash, and a package-wide hash that also takes the same record
 * heads the package writer emits. The two writers then produce either the whole package or a
 * contents package of only the requested files. Both depend on relativePaths staying index-aligned
 * with manifest.entries.
 */
#include "publish/gallery_manifest.h"

#include "app/text.h"
#include "app/unique_fd.h"
#include "publish/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <set>
#include <vector>

namespace core {

namespace {

namespace fs = std::filesystem;

// One 1 MiB buffer is reused for reading every file.
constexpr size_t kReadPiece = 1 << 20;

// Reads one file through its own hash and, as its package record, through the
// package's; nothing when it cannot be packed (why in `reason`) or `stop` was
// set. The package's hash then stands as before the record, which the package
// writer would leave out too.
std::optional<ManifestEntry> hashFile(const fs::path& full, const std::string& name, Sha256& package,
                                      std::vector<char>& buffer, const StopFlag& stop, LeftOutReason& reason) {
    UniqueFd source(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));  // a pipe must not block us
    struct stat info {};
    reason = LeftOutReason::Unreadable;
    if (!source.valid() || ::fstat(source.get(), &info) != 0) return std::nullopt;
    reason = LeftOutReason::NotRegular;
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    reason = LeftOutReason::TooLarge;
    // Sizes from kFolderSizeMark up cannot be stored, since that value marks a folder.
    if (info.st_size >= static_cast<off_t>(kFolderSizeMark)) return std::nullopt;
    reason = LeftOutReason::Unreadable;
    // A copy of the package hash is taken before this record's head goes in. Any later failure
    // restores it, as if the record had never been started. If the copy itself fails, the file is
    // left out as unreadable.
    std::optional<Sha256> before = package.copy();
    if (!before) return std::nullopt;
    // The size comes once from fstat, and exactly that many bytes are hashed. A file that shrinks
    // meanwhile reads 0 early and is left out, and bytes appended later are not read.
    ManifestEntry entry{name, false, static_cast<uint32_t>(info.st_size), {}};
    package.update(packageRecordHead(name, entry.size));
    Sha256 file;
    for (uint64_t left = entry.size; left > 0;) {
        // A set stop flag takes the same path as a read error, so the package hash is restored.
        const ssize_t got = stop.load() ? -1 : ::read(source.get(), buffer.data(), std::min<uint64_t>(left, buffer.size()));
        // An interrupted read is retried, unless a stop arrived in the meantime.
        if (got < 0 && errno == EINTR && !stop.load()) continue;
        if (got <= 0) {
            package = std::move(*before);
            return std::nullopt;
        }
        file.update(buffer.data(), static_cast<size_t>(got));
        package.update(buffer.data(), static_cast<size_t>(got));
        left -= static_cast<uint64_t>(got);
    }
    entry.sha256 = file.finishHex();
    // An empty hex string means the hash could not be finished.
    if (entry.sha256.empty()) {
        package = std::move(*before);
        return std::nullopt;
    }
    return entry;
}

void leaveOut(PackageReport& report, const fs::path& relative, bool isFolder, LeftOutReason reason) {
    report.leftOut.push_back({cp1252ToUtf16(packageEntryName(relative, isFolder)), reason});
}

}  // namespace

std::optional<GalleryManifest> readGalleryManifest(const fs::path& galleryFolder, const StopFlag& stop) {
    GalleryManifest gallery;
    Sha256 package;
    std::vector<char> buffer(kReadPiece);
    auto visit = [&](const fs::path& relative, bool isFolder) {
        if (stop.load()) return false;
        const std::string name = packageEntryName(relative, isFolder);
        if (isFolder) {
            package.update(packageRecordHead(name, kFolderSizeMark));
            gallery.manifest.entries.push_back({name, true, 0, {}});
            gallery.relativePaths.push_back(relative);
            gallery.packageSize += static_cast<int64_t>(packageRecordHead(name, 0).size());
            return true;
        }
        LeftOutReason reason{};
        auto entry = hashFile(galleryFolder / relative, name, package, buffer, stop, reason);
        if (!entry) {
            // A file missed because of a stop is not reported as left out, since the whole result
            // is dropped below anyway.
            if (!stop.load()) leaveOut(gallery.report, relative, false, reason);
            return false;
        }
        gallery.packageSize += static_cast<int64_t>(packageRecordHead(name, 0).size() + entry->size);
        gallery.manifest.entries.push_back(std::move(*entry));
        gallery.relativePaths.push_back(relative);
        return false;
    };
    auto skip = [&](const fs::path& relative, bool isFolder, LeftOutReason reason) {
        leaveOut(gallery.report, relative, isFolder, reason);
    };
    forEachPackageEntry(galleryFolder, visit, skip);
    // An invalid package hash means some update failed, so no result is given.
    if (stop.load() || !package.valid()) return std::nullopt;
    gallery.packageSha256 = package.finishHex();
    if (gallery.packageSha256.empty()) return std::nullopt;
    return gallery;
}

PackageReport writeManifestPackage(const fs::path& galleryFolder, const GalleryManifest& gallery,
                                   const fs::path& package, const StopFlag& stop) {
    PackageReport report;
    // Any earlier package at that path is removed first. Only its absence is accepted as success;
    // any other unlink failure refuses to write.
    if (::unlink(package.c_str()) != 0 && errno != ENOENT) {
        report.written = false;
        return report;
    }
    for (const fs::path& relative : gallery.relativePaths) {
        if (stop.load()) return report;
        appendEntry(galleryFolder, relative, package, report);
    }
    // Without O_TRUNC this leaves an existing package untouched. It creates an empty file when no
    // entry produced one, for example for an empty gallery. If the open fails, the report is
    // marked unwritten.
    if (!UniqueFd(::open(package.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).valid()) report.written = false;
    return report;
}

bool writeContentsPackage(const fs::path& galleryFolder, const GalleryManifest& gallery,
                          const std::vector<ContentKey>& missing, const fs::path& package, const StopFlag& stop) {
    if (::unlink(package.c_str()) != 0 && errno != ENOENT) return false;
    // The manifest record goes first, under a name that no gallery file can carry.
    if (!appendDataRecord(package, std::string(kManifestRecordName), formatManifest(gallery.manifest))) return false;
    std::set<ContentKey> wanted(missing.begin(), missing.end());
    const auto& entries = gallery.manifest.entries;
    // Entries are walked in manifest order, and each wanted key is erased on its first match. So
    // each content is packed once, from its first file's path. The loop ends early once every
    // wanted key is found.
    for (size_t i = 0; i < entries.size() && !wanted.empty(); ++i) {
        if (stop.load()) return false;
        if (entries[i].isFolder || wanted.erase(ContentKey{entries[i].sha256, entries[i].size}) == 0) continue;
        PackageReport report;
        if (!appendEntry(galleryFolder, gallery.relativePaths[i], package, report)) return false;
    }
    // A content the server asked for that no file has: the answer was not about this gallery.
    return wanted.empty();
}

// Sizes are summed as given, so a key repeated in missing counts twice.
uint64_t missingBytes(const std::vector<ContentKey>& missing) {
    return std::accumulate(missing.begin(), missing.end(), uint64_t{0},
                           [](uint64_t sum, const ContentKey& key) { return sum + key.size; });
}

}  // namespace core
