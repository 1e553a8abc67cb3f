#pragma once
// The published side of the data folder:
//   public/index.html                    site index, lists the accounts
//   public/<account>/index.html          the account's public galleries
//   public/<account>/<gallery>/...       the galleries, served as they are
//   galleries/<account>/<gallery>.info   what the server knows of each gallery
//   staging/                             new galleries are unpacked here
// A gallery replaces its older version with one atomic exchange of folders,
// so a visitor meets either the old or the new one, never a mix.
#include "server/package_check.h"

#include <filesystem>
#include <string>
#include <vector>

namespace server {

struct DataLayout {
    std::filesystem::path root;

    std::filesystem::path publicRoot() const { return root / "public"; }
    std::filesystem::path accountPages(const std::string& account) const { return publicRoot() / account; }
    std::filesystem::path galleryInfo(const std::string& account) const { return root / "galleries" / account; }
    std::filesystem::path uploads(const std::string& account) const { return root / "uploads" / account; }
    std::filesystem::path staging() const { return root / "staging"; }
};

struct GalleryRecord {
    std::string folder;      // folder and URL name below the account's folder
    std::string name;        // display name, UTF-8
    std::string uploadKey;   // which upload (gallery name and package size) it came from
    bool privateGallery = false;
    std::string picture;     // first picture, relative to the gallery ("p/01.jpg"), or empty
};

// A folder name from an alias or gallery name: ASCII letters and digits in
// lower case, "-" for everything else, at most 64 characters; "gallery" when
// nothing is left.
std::string safeFolderName(std::string_view utf8);

// The first picture of a package: the first ".jpg" among the small pictures
// in "p/", or else anywhere.
std::string firstPicture(const PackageCheck& check);

std::vector<GalleryRecord> readGalleries(const DataLayout& layout, const std::string& account);
bool writeGalleryRecord(const DataLayout& layout, const std::string& account, const GalleryRecord& record);

enum class PublishResult { Published, CannotWrite, IndexFailed };

// Unpacks a checked package beside the account's galleries and swaps it in
// for the folder of the same name; then records it and rewrites the
// account's index page. Callers publish one gallery at a time.
PublishResult publishGallery(const DataLayout& layout, const std::string& account, const GalleryRecord& record,
                             const std::filesystem::path& package, const PackageCheck& check, std::string& error);

// Index pages, each replaced atomically.
bool writeAccountIndex(const DataLayout& layout, const std::string& account);
bool writeSiteIndex(const DataLayout& layout, const std::vector<std::string>& accounts);

// A whole file written beside its place and renamed over it.
bool replaceFile(const std::filesystem::path& file, const std::string& content);

}  // namespace server
