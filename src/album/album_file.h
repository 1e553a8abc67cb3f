#pragma once
// The album file (".gal"): a 12-byte header, a string count and archived
// strings (path, itemText per entry, then album name and alias).
#include "album/album.h"
#include "app/file_io.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core {

struct AlbumFileContent {
    int32_t carriedValue = 0;
    std::vector<std::u16string> strings;
};

// The file's strings read as the album: (path, itemText) pairs while a pair
// starts before the last two strings, then the album name and the alias when
// strings remain for them.
struct AlbumStrings {
    std::vector<std::pair<std::u16string, std::u16string>> items;
    std::optional<std::u16string> albumName;
    std::optional<std::u16string> alias;
};
AlbumStrings splitAlbumStrings(const std::vector<std::u16string>& strings);

std::string encodeAlbum(const Album& album);

// Nothing unless the bytes start with one whole album: every count and
// length fits in the file. Bytes after the last string are ignored when the
// header holds the values every writer puts there (-1, 0); otherwise they
// mean the file is something else (a photo, a movie) and it is refused.
std::optional<AlbumFileContent> decodeAlbum(std::span<const uint8_t> bytes);

enum class AlbumFileStatus { Loaded, CannotOpen, Malformed };

// An album file's header and strings, decoded straight from the open file so
// that a huge or lying file costs only what is actually read.
struct AlbumFileRead {
    AlbumFileStatus status = AlbumFileStatus::CannotOpen;
    std::optional<AlbumFileContent> content;  // present when Loaded
};
AlbumFileRead readAlbumFile(const std::filesystem::path& path);

// Replaces the entries and item texts of `album` with the file's pairs (in
// file order, each with the angle of its own item text); the album name and
// alias are replaced only when the file holds them. A file that cannot be
// read or is malformed changes nothing and gives false.
bool loadAlbum(const std::filesystem::path& path, Album& album);

// loadAlbum that also tells why nothing was loaded, and whether the file held
// an album name and an alias (the window shows only what the file held).
struct AlbumLoadReport {
    AlbumFileStatus status = AlbumFileStatus::CannotOpen;
    bool hasAlbumName = false;
    bool hasAlias = false;
};
AlbumLoadReport loadAlbumReporting(const std::filesystem::path& path, Album& album);

// Writes the album crash-safely: a failed save leaves the old file intact.
bool saveAlbum(const std::filesystem::path& path, const Album& album);
WriteFailure saveAlbumReporting(const std::filesystem::path& path, const Album& album);

// The one backup of an album file, beside it: "photo.gal" keeps its last
// replaced album as "photo-backup.gal", an album file File > Open lists.
std::filesystem::path albumBackupPath(const std::filesystem::path& albumFile);

// Writes `album`, the album `albumFile` holds and that is about to be
// replaced as a whole, as that file's backup, replacing the previous backup
// (one generation). Crash-safe like saveAlbum.
WriteFailure keepAlbumBackup(const std::filesystem::path& albumFile, const Album& album);

// Renames an album file that could not be read to "<name>.damaged" (or
// "<name>.damaged.2", ... when that exists), so that the next save cannot
// overwrite what the user may still recover. The new path, or nothing when
// the file could not be renamed.
std::optional<std::filesystem::path> moveAsideDamaged(const std::filesystem::path& path);

}  // namespace core
