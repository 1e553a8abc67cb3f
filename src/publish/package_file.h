#pragma once
// The package file: a gallery folder packed into one file for upload. It is a
// plain sequence of records, one per file and folder below the gallery folder,
// depth-first with each folder's own record before its contents:
//   nameLength (u32 LE) | name (Windows-1252, "\" between components,
//   folders end with "\") | size (u32 LE; 0xFFFFFFFF for a folder) | data
// Runs on the publishing job's thread (or albumtool's) and blocks until done.
#include "app/job_control.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The size field of a folder's record.
inline constexpr uint32_t kFolderSizeMark = 0xFFFFFFFF;

// Why an entry below the gallery folder has no record in the package.
enum class LeftOutReason {
    Unreadable,     // the file could not be opened or read
    TooLarge,       // 4 GiB or more: the 32-bit size field cannot hold it
    NotRegular,     // a device, socket or pipe, which has no content to pack
    LinkLoop,       // a folder link back to one of its own parent folders
    BackslashName,  // a name holding "\", which the package reserves between folders
    WriteFailed,    // the package could not be written (e.g. a full disk)
};

struct LeftOutEntry {
    std::u16string name;  // the entry's package name ("a\b\c")
    LeftOutReason reason;
};

// What did not make it into the package. Every record that is in the package
// is complete, so the package always ends on a record boundary.
struct PackageReport {
    // False when an older package could not be removed or the new one not
    // created: then nothing was written.
    bool written = true;
    std::vector<LeftOutEntry> leftOut;
};

// The package path of a gallery folder: "…/ToWeb/" (or "…/ToWeb", "…/ToWeb/.")
// gives "…/ToWeb.pkg", made absolute.
std::filesystem::path packagePathFor(const std::filesystem::path& galleryFolder);

// The size in bytes of the package that writePackage would make of
// `galleryFolder` now, found from the files' sizes without reading them.
// Unreadable files, which the package may yet leave out, count when their
// size can be read.
int64_t packageSizeOf(const std::filesystem::path& galleryFolder);

// Writes `package` anew with one record for every entry below
// `galleryFolder`: an older package is removed first, since records are
// appended and old ones would go out in front of the new. An empty folder
// gives an empty package file. Once `stop` is set no further record is
// started; the package then holds only the records written so far.
PackageReport writePackage(const std::filesystem::path& galleryFolder, const std::filesystem::path& package,
                           const StopFlag* stop = nullptr);

// The recursive step: the records of everything in base/relativeFolder.
// `relativeFolder` is empty or a relative folder path.
void appendFolderEntries(const std::filesystem::path& base, const std::filesystem::path& relativeFolder,
                         const std::filesystem::path& package, PackageReport& report,
                         const StopFlag* stop = nullptr);

// Appends the record of the single entry base/relativePath (a file or a
// folder) with the package opened and closed for it. False when the entry was
// left out (the reason is added to `report`).
bool appendEntry(const std::filesystem::path& base, const std::filesystem::path& relativePath,
                 const std::filesystem::path& package, PackageReport& report);

// Appends one file record holding `data` under the package name `name`; false
// when it could not be written (the package then ends before the record).
bool appendDataRecord(const std::filesystem::path& package, const std::string& name, std::string_view data);

// A record's head: name length, name, size (kFolderSizeMark for a folder).
std::string packageRecordHead(const std::string& name, uint32_t size);

// Visits every entry below `galleryFolder` in the order and by the rules of
// writePackage: `visit` (relative path, is folder) says for a folder whether
// its contents follow; `skip` gets the entries no package could hold.
using PackageEntryVisit = std::function<bool(const std::filesystem::path& relative, bool isFolder)>;
using PackageEntrySkip = std::function<void(const std::filesystem::path& relative, bool isFolder, LeftOutReason)>;
void forEachPackageEntry(const std::filesystem::path& galleryFolder, const PackageEntryVisit& visit,
                         const PackageEntrySkip& skip);

// The package name of a relative path: components joined with "\", a
// trailing "\" for a folder, in Windows-1252 ('?' for what it cannot hold).
std::string packageEntryName(const std::filesystem::path& relativePath, bool isFolder);

std::u16string describe(LeftOutReason reason);

}  // namespace core
