#pragma once
// The album the user assembles: the list of entries (path and angle, in the
// user's order) and, per path, the stored item text "description;angle".
// This mirrors how the album file is laid out, so a loaded file saves back
// byte for byte, including a path that occurs twice.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace core {

struct AlbumEntry {
    std::u16string path;
    int32_t angle = 0;  // clockwise quarter turns in degrees: 0, 90, 180, 270
    bool operator==(const AlbumEntry&) const = default;
};

// An item as the build and the window see it.
struct AlbumItem {
    std::u16string path;
    std::u16string description;
    int32_t angle = 0;
};

struct ParsedItemText {
    std::u16string description;
    int32_t angle = 0;
};

// "description;angle": the description is everything before the last ';'
// (empty without one); the angle is read from what follows it (or from the
// whole text) as an optional minus and decimal digits, 0 without digits.
ParsedItemText parseItemText(const std::u16string& itemText);
std::u16string makeItemText(const std::u16string& description, int32_t angle);

struct Album {
    std::vector<AlbumEntry> entries;
    std::unordered_map<std::u16string, std::u16string> itemTexts;  // path -> itemText
    std::u16string albumName;
    std::u16string alias;
    int32_t carriedValue = 0;  // first header field of the file loaded last

    // The stored item text of a path; empty for one never described or rotated.
    std::u16string itemText(const std::u16string& path) const;
    std::u16string description(const std::u16string& path) const;
    std::vector<AlbumItem> items() const;
    bool empty() const { return entries.empty(); }
};

}  // namespace core
