#include "album/album_edit.h"

#include "app/text.h"

#include <algorithm>

namespace core {

namespace {

bool validIndex(const Album& album, int index) {
    return index >= 0 && static_cast<size_t>(index) < album.entries.size();
}

size_t lastSeparator(const std::u16string& path) { return path.find_last_of(u"/\\"); }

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
                                         [&](const AlbumEntry& entry) { return equalsIgnoringCase(entry.path, path); });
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

void setDescriptionsFromPaths(Album& album) {
    for (const AlbumEntry& entry : album.entries) {
        album.itemTexts[entry.path] = makeItemText(descriptionFromPath(entry.path), entry.angle);
    }
}

}  // namespace core
