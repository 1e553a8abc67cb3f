/*
 * Turns uploads into GalleryPlans, stores their contents and builds gallery trees. A manifest's
 * names are checked by rebuilding them as a package of empty records and running the package check
 * on it. A whole package's files are stored and its manifest is made from what was stored. A
 * contents package is read as a manifest record followed by ordinary records, whose offsets are
 * then shifted to positions in the whole file. assembleGallery places every planned entry through
 * FolderHandles and flushes the file system once.
 */
#include "server/gallery_assembly.h"

#include "app/little_endian.h"
#include "app/unique_fd.h"
#include "publish/package_file.h"
#include "server/folder_handles.h"
#include "app/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace server {

namespace {

using core::UniqueFd;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The reader adds `shift` to each offset, so checkPackage sees the package's tail as if it started
// at 0.
PackageReader readerOf(int fd, uint64_t shift) {
    return [fd, shift](uint64_t offset, char* out, size_t length) { return readExactly(fd, offset + shift, out, length); };
}

// The package's name of a checked path: "\\" between folders, Windows-1252.
std::string packageNameOf(const std::string& path, bool isFolder) {
    std::u16string name = core::utf8ToUtf16(path);
    std::replace(name.begin(), name.end(), u'/', u'\\');
    if (isFolder) name += u'\\';
    return core::utf16ToCp1252(name);
}

}  // namespace

std::optional<GalleryPlan> planOfManifest(core::ContentManifest manifest, const PackageLimits& limits,
                                          std::string& problem) {
    // The names go through the package check itself, as a package of empty
    // files, so that a manifest can name nothing a package could not.
    std::string names;
    for (const core::ManifestEntry& entry : manifest.entries) {
        // Each record is a 32-bit name length, the name, then a 32-bit size: kFolderSizeMark for a
        // folder and 0 for a file, so no data follows.
        core::appendU32(names, static_cast<uint32_t>(entry.name.size()));
        names += entry.name;
        core::appendU32(names, entry.isFolder ? core::kFolderSizeMark : 0);
    }
    PackageCheck check = checkPackageBytes(names, limits);
    if (!check.sound()) {
        problem = "manifest refused: " + check.problem;
        return std::nullopt;
    }
    GalleryPlan plan{std::move(manifest), {}};
    plan.paths.reserve(check.entries.size());
    // plannedEntries and assembleGallery pair paths[i] with manifest.entries[i]. This relies on
    // the check giving one entry per record, in record order.
    for (CheckedEntry& entry : check.entries) plan.paths.push_back(std::move(entry.path));
    return plan;
}

PackageCheck plannedEntries(const GalleryPlan& plan) {
    PackageCheck check;
    for (size_t i = 0; i < plan.paths.size(); ++i) {
        const core::ManifestEntry& entry = plan.manifest.entries[i];
        // Nothing of the package is read for these entries, so the data offset is 0 and the size
        // comes from the manifest.
        check.entries.push_back({plan.paths[i], entry.isFolder, 0, entry.size});
    }
    return check;
}

std::optional<GalleryPlan> storeWholePackage(ContentStore& store, const std::string& account, int package,
                                             const PackageCheck& check, std::string& error) {
    GalleryPlan plan;
    for (const CheckedEntry& entry : check.entries) {
        // A folder keeps size 0 and an empty hash. A file's size and hash come from the key put
        // returns, so the manifest records what was actually stored.
        core::ManifestEntry planned{packageNameOf(entry.path, entry.isFolder), entry.isFolder, 0, {}};
        if (!entry.isFolder) {
            // No expected key is given: a whole package's contents are hashed as they come in, not
            // checked against anything.
            auto key = store.put(account, package, entry.dataOffset, entry.size, std::nullopt, error);
            // The first failure ends the loop; contents already stored stay in the store.
            if (!key) return std::nullopt;
            planned.size = key->size;
            planned.sha256 = std::move(key->sha256);
        }
        plan.manifest.entries.push_back(std::move(planned));
        plan.paths.push_back(entry.path);
    }
    return plan;
}

std::optional<ContentsPackage> readContentsPackage(int package, uint64_t length, const PackageLimits& limits,
                                                   std::string& problem) {
    // The manifest's record: name, size, text.
    const std::string expectedName(core::kManifestRecordName);
    char word[4];
    // The layout is a 32-bit name length, the name, a 32-bit text length, then the text. With a
    // name of n bytes, the text starts at 8 + n.
    if (length < 8 + expectedName.size() || !readExactly(package, 0, word, 4) ||
        core::loadLittleEndian(word, 4) != expectedName.size()) {
        problem = "a contents package without its manifest";
        return std::nullopt;
    }
    std::string name(expectedName.size(), '\0');
    if (!readExactly(package, 4, name.data(), name.size()) || name != expectedName ||
        !readExactly(package, 4 + name.size(), word, 4)) {
        problem = "a contents package without its manifest";
        return std::nullopt;
    }
    const uint64_t textAt = 8 + name.size();
    const uint64_t textLength = core::loadLittleEndian(word, 4);
    // Comparing with length - textAt, rather than adding, keeps a huge textLength from wrapping;
    // the first check already ensures length ≥ textAt.
    if (textLength > length - textAt) {
        problem = "the manifest is cut off";
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(textLength), '\0');
    if (!readExactly(package, textAt, text.data(), text.size())) {
        problem = "the manifest cannot be read";
        return std::nullopt;
    }
    core::ManifestLimits manifestLimits;
    // The manifest gets the same entry count and name length limits as a package.
    manifestLimits.maxEntries = limits.maxEntries;
    manifestLimits.maxNameBytes = limits.maxNameBytes;
    core::ManifestParse parsed = core::parseManifest(text, manifestLimits);
    if (!parsed.manifest) {
        problem = "manifest refused: " + parsed.problem;
        return std::nullopt;
    }
    // The parsed names then go through the package check as well.
    auto plan = planOfManifest(std::move(*parsed.manifest), limits, problem);
    if (!plan) return std::nullopt;

    const uint64_t contentsAt = textAt + textLength;
    ContentsPackage contents{std::move(*plan), {}};
    // A package holding only the manifest has no content records, and its contents check stays
    // empty.
    if (contentsAt < length) {
        contents.contents = checkPackage(readerOf(package, contentsAt), length - contentsAt, limits);
        if (!contents.contents.sound()) {
            problem = "package refused: " + contents.contents.problem;
            return std::nullopt;
        }
        // The offsets are shifted to positions in the whole file, so store.put can read straight
        // from the package descriptor.
        for (CheckedEntry& entry : contents.contents.entries) entry.dataOffset += contentsAt;
    }
    return contents;
}

bool isContentsPackage(const std::filesystem::path& package) {
    UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const std::string name(core::kManifestRecordName);
    std::string head(4 + name.size(), '\0');
    // Only the first record's name length and name are compared; the rest of the file is not read.
    return fd.valid() && readExactly(fd.get(), 0, head.data(), head.size()) &&
           core::loadLittleEndian(head.data(), 4) == name.size() && head.substr(4) == name;
}

bool storeContents(ContentStore& store, const std::string& account, int package, const ContentsPackage& contents,
                   std::string& problem) {
    // The string_view keys point into contents.plan.paths, which outlives the map.
    std::map<std::string_view, size_t> byPath;
    for (size_t i = 0; i < contents.plan.paths.size(); ++i) byPath.emplace(contents.plan.paths[i], i);
    for (const CheckedEntry& entry : contents.contents.entries) {
        const auto found = byPath.find(entry.path);
        // A folder record, a name the manifest lacks, or a name the manifest gives to a folder is
        // refused.
        if (entry.isFolder || found == byPath.end() || contents.plan.manifest.entries[found->second].isFolder) {
            problem = "a content the manifest does not name: " + entry.path;
            return false;
        }
        const core::ManifestEntry& named = contents.plan.manifest.entries[found->second];
        std::string error;
        // The manifest's key is the expected one, so put refuses bytes whose size or SHA-256
        // differ.
        if (!store.put(account, package, entry.dataOffset, entry.size, ContentKey{named.sha256, named.size}, error)) {
            problem = entry.path + ": " + error;
            return false;
        }
    }
    return true;
}

std::vector<ContentKey> missingContents(ContentStore& store, const std::string& account, const GalleryPlan& plan) {
    std::vector<ContentKey> missing;
    for (ContentKey& key : core::manifestContents(plan.manifest)) {
        if (!store.has(account, key)) missing.push_back(std::move(key));
    }
    return missing;
}

bool assembleGallery(ContentStore& store, const std::string& account, const GalleryPlan& plan,
                     const std::filesystem::path& staged, std::string& error) {
    FolderHandles folders(staged);
    if (!folders.rootValid()) {
        error = systemError("cannot open the gallery folder");
        return false;
    }
    for (size_t i = 0; i < plan.paths.size(); ++i) {
        const std::string& path = plan.paths[i];
        const core::ManifestEntry& entry = plan.manifest.entries[i];
        // Folders are made even when empty; a file's parent folders are made on demand below.
        if (entry.isFolder) {
            if (folders.folder(path, error) < 0) return false;
            continue;
        }
        const size_t slash = path.rfind('/');
        // "p/01.jpg" is placed as "01.jpg" in "p"; "index.html" goes into the gallery's own folder
        // "".
        const int parent = folders.folder(slash == std::string::npos ? "" : path.substr(0, slash), error);
        if (parent < 0) return false;
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The first failure returns at once and leaves `staged` partly filled.
        if (!store.placeInto(account, ContentKey{entry.sha256, entry.size}, parent, name, error)) return false;
    }
    // One flush of the file system for the whole gallery and the contents
    // stored for it: the new version is on disk before it replaces the old.
    if (::syncfs(folders.root()) != 0) {
        error = systemError("cannot flush the gallery to disk");
        return false;
    }
    return true;
}

}  // namespace server
