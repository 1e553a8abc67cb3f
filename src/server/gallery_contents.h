#pragma once
// What the server keeps to know which stored contents are in use, and what
// an account's galleries cost:
//   galleries/<account>/<gallery>.manifest  the manifest of each published gallery
//   uploads/<account>/<name digest>-<manifest sha256>.want
//        a manifest the server answered which contents it lacks: its
//        contents stay while that upload may still come (until its END, or
//        the uploads' expiry)
// Contents that neither names are removed after a publish, under the
// account's publishing lock, never while another publish of the account runs.
#include "publish/content_manifest.h"
#include "server/content_store.h"
#include "server/gallery_site.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace server {

bool writeGalleryManifest(const DataLayout& layout, const std::string& account, const std::string& folder,
                          const core::ContentManifest& manifest);
void removeGalleryManifest(const DataLayout& layout, const std::string& account, const std::string& folder);
std::optional<core::ContentManifest> readGalleryManifest(const DataLayout& layout, const std::string& account,
                                                         const std::string& folder);

// Keeps the contents of `manifestText` (announced for the gallery whose name
// digest is `nameDigest`) until unpinContents with the same text, or the
// expiry. Another publish of the gallery at the same time keeps its own pin.
bool pinContents(const DataLayout& layout, const std::string& account, const std::string& nameDigest,
                 const std::string& manifestText);
void unpinContents(const DataLayout& layout, const std::string& account, const std::string& nameDigest,
                   const std::string& manifestText);

// Removes the stored contents that no published gallery and no pin younger
// than `pinExpiry` names, pins older than that, and what interrupted puts
// left. Only under the account's publishing lock.
void removeUnusedContents(ContentStore& store, const DataLayout& layout, const std::string& account,
                          std::chrono::seconds pinExpiry);

// The bytes the account's galleries take, each stored content counted once:
// the galleries in `published` except the one in folder `replaced`, plus
// `added` when given. Galleries published before contents were kept (no
// manifest) count their recorded bytes.
uint64_t galleryBytes(const DataLayout& layout, const std::string& account,
                      const std::vector<GalleryRecord>& published, const std::string& replaced,
                      const core::ContentManifest* added);

}  // namespace server
