#pragma once
// The published side of the data folder:
//   public/index.html                    site index, lists the accounts
//   public/<account>/index.html          the account's public galleries
//   public/<account>/<gallery>/...       the galleries, served as they are
//   galleries/<account>/<gallery>.info   what the server knows of each gallery
//   uploads/<account>/*.part             unfinished uploads
//   contents/<account>/                  the files of its galleries, by content
//   staging/                             new galleries are unpacked here
//   archive/<account>/<time>/            what a removed account left
//   server.lock                          held by the one server using the folder
// A gallery replaces its older version with one atomic exchange of folders,
// so a visitor meets either the old or the new one, never a mix.
#include "server/package_check.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace server {

struct DataLayout {
    std::filesystem::path root;

    std::filesystem::path publicRoot() const { return root / "public"; }
    std::filesystem::path accountPages(const std::string& account) const { return publicRoot() / account; }
    std::filesystem::path galleryInfo(const std::string& account) const { return root / "galleries" / account; }
    std::filesystem::path uploads(const std::string& account) const { return root / "uploads" / account; }
    std::filesystem::path contents() const { return root / "contents"; }
    std::filesystem::path staging() const { return root / "staging"; }
    std::filesystem::path archive(const std::string& account) const { return root / "archive" / account; }
};

struct GalleryRecord {
    std::string folder;      // folder and URL name below the account's folder
    std::string name;        // display name, UTF-8
    // What makes a publish replace this gallery: "alias:" and the alias's
    // folder name, or "name:" and the gallery's name; empty in records
    // written before it was kept (such a record is matched by its folder).
    std::string identity;
    std::string uploadKey;   // which upload (name digest, size, hash) it came from
    bool privateGallery = false;
    std::string picture;     // first picture, relative to the gallery ("p/01.jpg"), or empty
    uint64_t bytes = 0;      // files' bytes
    uint64_t entries = 0;    // files and folders
};

// A folder name from an alias or gallery name: ASCII letters and digits in
// lower case, "-" for everything else, at most 64 characters; "gallery" when
// nothing is left.
std::string safeFolderName(std::string_view utf8);

// A private gallery's folder: the name, "-" and a random part that cannot be guessed.
std::string privateFolderName(const std::string& base);

// The first picture of a package: the first ".jpg" among the small pictures
// in "p/", or else anywhere.
std::string firstPicture(const PackageCheck& check);

std::vector<GalleryRecord> readGalleries(const DataLayout& layout, const std::string& account);
bool writeGalleryRecord(const DataLayout& layout, const std::string& account, const GalleryRecord& record);

// Bytes and entries below a folder (for galleries recorded without them).
void measureFolder(const std::filesystem::path& folder, uint64_t& bytes, uint64_t& entries);

// At start: a gallery that an interrupted swap left as "<folder>.old" is put
// back when its folder is missing, and removed when the new one stands.
void restoreInterruptedSwaps(const DataLayout& layout);

enum class PublishResult { Published, CannotWrite, IndexFailed };

// Makes the gallery's tree in a new folder beside the account's galleries
// (`fill` puts everything into the empty folder it is given; false with the
// reason), records it and swaps it in for the folder of the same name; then
// rewrites the account's index page. The record and the served folder always agree: when the index
// page cannot be written (IndexFailed) the gallery is published and recorded,
// and the page is made again at the next publish or start. Callers publish
// one gallery of an account at a time.
using GalleryFill = std::function<bool(const std::filesystem::path& folder, std::string& error)>;
PublishResult publishGallery(const DataLayout& layout, const std::string& account, const GalleryRecord& record,
                             const GalleryFill& fill, std::string& error);

// Index pages, each replaced atomically.
bool writeAccountIndex(const DataLayout& layout, const std::string& account);
bool writeSiteIndex(const DataLayout& layout, const std::vector<std::string>& accounts);

// A whole file written beside its place and renamed over it.
bool replaceFile(const std::filesystem::path& file, const std::string& content);

}  // namespace server
