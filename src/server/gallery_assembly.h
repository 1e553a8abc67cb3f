#pragma once
// How an uploaded package becomes a gallery: its file contents go into the
// account's content store (each checked against its SHA-256 on the way in),
// and the gallery's tree is made of names placed from the store, following
// the gallery's manifest. A whole package brings every content and its
// manifest follows from its records; a contents package brings the manifest
// first and only the contents the store lacked. Runs on the thread of the END
// request, under the account's publishing lock.
#include "publish/content_manifest.h"
#include "server/content_store.h"
#include "server/package_check.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace server {

// A gallery to be made: its manifest, and beside each entry its checked
// relative path ("p/01.jpg").
struct GalleryPlan {
    core::ContentManifest manifest;
    std::vector<std::string> paths;
};

// The plan of a manifest whose names are all safe paths, by the rules of the
// package check (no "..", no roots, no name twice, no file used as a folder);
// nothing with the reason in `problem`.
std::optional<GalleryPlan> planOfManifest(core::ContentManifest manifest, const PackageLimits& limits,
                                          std::string& problem);

// The manifest as checked entries (path, folder, size), for the gallery's record.
PackageCheck plannedEntries(const GalleryPlan& plan);

// Stores every file of a checked whole package; its plan, or nothing with
// the reason in `error`.
std::optional<GalleryPlan> storeWholePackage(ContentStore& store, const std::string& account, int package,
                                             const PackageCheck& check, std::string& error);

// A contents package: one record named ":manifest" holding the manifest's
// text, then one record per content, named as a file of the manifest that has it.
struct ContentsPackage {
    GalleryPlan plan;
    PackageCheck contents;  // the records after the manifest, offsets in the whole package
};
std::optional<ContentsPackage> readContentsPackage(int package, uint64_t length, const PackageLimits& limits,
                                                   std::string& problem);

// Whether the package file starts as a contents package does.
bool isContentsPackage(const std::filesystem::path& package);

// Stores the package's contents, each checked against the manifest's entry
// of its name; false with the reason when one is not what the manifest says.
bool storeContents(ContentStore& store, const std::string& account, int package, const ContentsPackage& contents,
                   std::string& problem);

// The contents of the plan that the store lacks.
std::vector<ContentKey> missingContents(ContentStore& store, const std::string& account, const GalleryPlan& plan);

// Makes the plan's folders and files in the empty folder `staged` (files
// placed from the store, through folder handles, following no link) and
// flushes the file system (the contents just stored with it); false with the
// reason when one cannot be made.
bool assembleGallery(ContentStore& store, const std::string& account, const GalleryPlan& plan,
                     const std::filesystem::path& staged, std::string& error);

}  // namespace server
