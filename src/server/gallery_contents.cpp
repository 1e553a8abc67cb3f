/*
 * Tracks, per account, which stored contents are still in use. A published gallery's manifest is
 * kept as "<folder>.manifest" beside its record, and a pin is a copy of announced manifest text
 * kept in the account's uploads folder. removeUnusedContents gathers the content keys of both
 * kinds of file into one set and deletes every stored key outside it. galleryBytes sums the sizes
 * in such a set, so a content shared by several galleries counts once.
 */
#include "server/gallery_contents.h"

#include "publish/sha256.h"

#include <fstream>
#include <iterator>
#include <set>

namespace server {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPinExtension = ".want";

fs::path manifestFile(const DataLayout& layout, const std::string& account, const std::string& folder) {
    return layout.galleryInfo(account) / (folder + ".manifest");
}

// A missing file gives nullopt, so its gallery adds no keys to the used set.
std::optional<core::ContentManifest> readManifestFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the entry limit is lifted, so a large stored manifest still parses. A manifest that
    // fails to parse names no contents.
    core::ManifestLimits unlimited;
    unlimited.maxEntries = SIZE_MAX;
    return core::parseManifest(text, unlimited).manifest;
}

// The set drops duplicates, so a content named by several manifests is kept once and sized once.
void addContents(std::set<ContentKey>& keys, const core::ContentManifest& manifest) {
    for (ContentKey& key : core::manifestContents(manifest)) keys.insert(std::move(key));
}

}  // namespace

bool writeGalleryManifest(const DataLayout& layout, const std::string& account, const std::string& folder,
                          const core::ContentManifest& manifest) {
    return replaceFile(manifestFile(layout, account, folder), core::formatManifest(manifest));
}

void removeGalleryManifest(const DataLayout& layout, const std::string& account, const std::string& folder) {
    std::error_code ec;
    fs::remove(manifestFile(layout, account, folder), ec);
}

std::optional<core::ContentManifest> readGalleryManifest(const DataLayout& layout, const std::string& account,
                                                         const std::string& folder) {
    return readManifestFile(manifestFile(layout, account, folder));
}

namespace {

fs::path pinFile(const DataLayout& layout, const std::string& account, const std::string& nameDigest,
                 const std::string& manifestText) {
    // The manifest's SHA-256 is part of the name. Two publishes of one gallery with different
    // manifests therefore get separate pins, and unpinContents with the same text finds exactly
    // this file.
    return layout.uploads(account) / (nameDigest + "-" + core::sha256Hex(manifestText) + std::string(kPinExtension));
}

}  // namespace

bool pinContents(const DataLayout& layout, const std::string& account, const std::string& nameDigest,
                 const std::string& manifestText) {
    return replaceFile(pinFile(layout, account, nameDigest, manifestText), manifestText);
}

void unpinContents(const DataLayout& layout, const std::string& account, const std::string& nameDigest,
                   const std::string& manifestText) {
    std::error_code ec;
    fs::remove(pinFile(layout, account, nameDigest, manifestText), ec);
}

void removeUnusedContents(ContentStore& store, const DataLayout& layout, const std::string& account,
                          std::chrono::seconds pinExpiry) {
    std::set<ContentKey> used;
    for (const GalleryRecord& record : readGalleries(layout, account)) {
        if (auto manifest = readGalleryManifest(layout, account, record.folder)) addContents(used, *manifest);
    }
    // Pins last written before this moment have expired. With an expiry of 3600 seconds, a pin
    // last touched two hours ago is deleted and no longer protects its contents.
    const auto oldest = fs::file_time_type::clock::now() - pinExpiry;
    std::error_code ec;
    for (fs::directory_iterator it(layout.uploads(account), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != kPinExtension) continue;
        std::error_code step;
        // When the time cannot be read, step is set, so the pin is kept and read like a fresh one.
        if (fs::last_write_time(it->path(), step) < oldest && !step) {
            fs::remove(it->path(), step);
        } else if (auto manifest = readManifestFile(it->path())) {
            addContents(used, *manifest);
        }
    }
    // The store is pruned only after both galleries and live pins have been gathered.
    for (const ContentKey& key : store.list(account)) {
        if (!used.contains(key)) store.remove(account, key);
    }
    store.removeLeftovers(account);
}

uint64_t galleryBytes(const DataLayout& layout, const std::string& account,
                      const std::vector<GalleryRecord>& published, const std::string& replaced,
                      const core::ContentManifest* added) {
    std::set<ContentKey> contents;
    uint64_t bytes = 0;
    for (const GalleryRecord& record : published) {
        // Skipping the replaced folder keeps its old contents out of the sum. Replacing a 300-byte
        // gallery with a 500-byte `added` that shares 200 bytes gives 500, not the 600 of both
        // versions together.
        if (record.folder == replaced) continue;
        if (auto manifest = readGalleryManifest(layout, account, record.folder)) {
            addContents(contents, *manifest);
        } else {
            // Without a manifest the shared contents are unknown, so the recorded total is added
            // whole.
            bytes += record.bytes;
        }
    }
    if (added) addContents(contents, *added);
    for (const ContentKey& key : contents) bytes += key.size;
    return bytes;
}

}  // namespace server
