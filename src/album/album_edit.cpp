#include "album/album_edit.h"

#include "app/file_io.h"
#include "app/text.h"

#include <algorithm>
#include <utility>

namespace core {

namespace {

bool validIndex(const Album& album, int index) {
    return index >= 0 && static_cast<size_t>(index) < album.entries.size();
}

size_t lastSeparator(const std::u16string& path) { return path.find_last_of(u"/\\"); }

// Paths are compared as the file system compares them: exactly, except that
// two spellings that differ only in letter case are the same item when they
// lead to one existing file (a case-insensitive file system such as a
// memory card's). Only then is the file system asked.
bool sameItemPath(const std::u16string& a, const std::u16string& b) {
    if (a == b) return true;
    return equalsIgnoringCase(a, b) && sameExistingFile(toPath(a), toPath(b));
}

}  // namespace

std::u16string fileNameOf(const std::u16string& path) {
    const size_t separator = lastSeparator(path);
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

std::u16string descriptionFromFileName(const std::u16string& path) {
    const std::u16string name = fileNameOf(path);
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(0, dot);
}

std::u16string descriptionFromPath(const std::u16string& path) {
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos) return {};
    return fileNameOf(path.substr(0, dot));
}

int32_t turnedAngle(int32_t angle, Turn turn) {
    // A damaged file can hold any 32-bit angle: the quarter turn wraps around
    // as 32-bit arithmetic does instead of overflowing.
    const auto wrapped = [](int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); };
    if (turn == Turn::Left) {
        angle = wrapped(int64_t{angle} - 90);
        if (angle < 0) angle += 360;
    } else {
        angle = wrapped(int64_t{angle} + 90);
        if (angle >= 360) angle -= 360;
    }
    return angle;
}

std::vector<std::u16string> addPaths(Album& album, const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> skipped;
    for (const std::u16string& path : paths) {
        const bool present = std::any_of(album.entries.begin(), album.entries.end(),
                                         [&](const AlbumEntry& entry) { return sameItemPath(entry.path, path); });
        if (present) {
            skipped.push_back(path);
            continue;
        }
        album.entries.push_back({path, 0});
        album.itemTexts[path] = std::u16string();
    }
    return skipped;
}

int removeEntry(Album& album, int index) {
    if (!validIndex(album, index)) return -1;
    album.itemTexts.erase(album.entries[index].path);
    album.entries.erase(album.entries.begin() + index);
    const int count = static_cast<int>(album.entries.size());
    return count == 0 ? -1 : std::min(index, count - 1);
}

bool moveEntryUp(Album& album, int index) {
    if (!validIndex(album, index) || index == 0) return false;
    std::swap(album.entries[index - 1], album.entries[index]);
    return true;
}

bool moveEntryDown(Album& album, int index) {
    if (!validIndex(album, index + 1) || index < 0) return false;
    std::swap(album.entries[index], album.entries[index + 1]);
    return true;
}

void sortByFileName(Album& album) {
    // Plain passes of neighbour swaps, as the user knows them: the order of
    // equal names stays as it was.
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t i = 0; i + 1 < album.entries.size(); ++i) {
            if (fileNameOf(album.entries[i].path) > fileNameOf(album.entries[i + 1].path)) {
                std::swap(album.entries[i], album.entries[i + 1]);
                swapped = true;
            }
        }
    }
}

void setEntryDescription(Album& album, int index, const std::u16string& description) {
    if (!validIndex(album, index)) return;
    const AlbumEntry& entry = album.entries[index];
    album.itemTexts[entry.path] = makeItemText(description, entry.angle);
}

std::optional<int32_t> rotateEntry(Album& album, int index, Turn turn, const std::u16string& description) {
    if (!validIndex(album, index)) return std::nullopt;
    AlbumEntry& entry = album.entries[index];
    entry.angle = turnedAngle(entry.angle, turn);
    album.itemTexts[entry.path] = makeItemText(description, entry.angle);
    return entry.angle;
}

void clearEntries(Album& album) {
    album.entries.clear();
    album.itemTexts.clear();
}

namespace {

// "sample/NAME", as the shipped sample album names its pictures, or an
// absolute path into a folder named "sample" that no longer holds the file
// (a sample album saved by an older build, whose program folder has moved).
bool isSampleEntry(const std::filesystem::path& path) {
    if (path.is_relative()) return path.parent_path() == "sample";
    std::error_code ec;
    return path.parent_path().filename() == "sample" && !std::filesystem::exists(path, ec);
}

}  // namespace

int relocateSamplePaths(Album& album, const std::filesystem::path& sampleFolder) {
    int moved = 0;
    for (AlbumEntry& entry : album.entries) {
        const std::filesystem::path path = toPath(entry.path);
        if (!isSampleEntry(path)) continue;
        const std::filesystem::path candidate = sampleFolder / path.filename();
        const std::u16string relocated = fromPath(candidate);
        const bool taken = std::any_of(album.entries.begin(), album.entries.end(),
                                       [&](const AlbumEntry& other) { return other.path == relocated; });
        if (taken || !isRegularFile(candidate)) continue;
        const std::u16string old = std::exchange(entry.path, relocated);
        album.itemTexts[relocated] = album.itemText(old);
        const bool oldStillListed = std::any_of(album.entries.begin(), album.entries.end(),
                                                [&](const AlbumEntry& other) { return other.path == old; });
        if (!oldStillListed) album.itemTexts.erase(old);
        ++moved;
    }
    return moved;
}

void setDescriptionsFromPaths(Album& album) {
    for (const AlbumEntry& entry : album.entries) {
        album.itemTexts[entry.path] = makeItemText(descriptionFromPath(entry.path), entry.angle);
    }
}

}  // namespace core
