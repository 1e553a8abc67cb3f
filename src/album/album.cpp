/*
 * Stores and reads the per-path item text "description;angle" and answers album queries from it.
 * parseItemText splits at the last ';' and makeItemText builds the same form back.
 * Album::description and Album::items go through itemText, so a path with no stored text gets an
 * empty description.
 */
#include "album/album.h"

#include <limits>

namespace core {

ParsedItemText parseItemText(const std::u16string& itemText) {
    ParsedItemText parsed;
    const size_t separator = itemText.rfind(u';');
    std::u16string_view number(itemText);
    if (separator != std::u16string::npos) {
        parsed.description = itemText.substr(0, separator);
        number.remove_prefix(separator + 1);
    }
    size_t i = 0;
    const bool negative = !number.empty() && number[0] == u'-';
    if (negative) ++i;
    int64_t value = 0;
    for (; i < number.size() && number[i] >= u'0' && number[i] <= u'9'; ++i) {
        value = value * 10 + (number[i] - u'0');
        // Reading stops at the first non-digit, and the value is held at INT32_MAX, so "12x" gives
        // 12 and "-99999999999" gives -2147483647; the negation below cannot overflow.
        if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    }
    parsed.angle = static_cast<int32_t>(negative ? -value : value);
    return parsed;
}

std::u16string makeItemText(const std::u16string& description, int32_t angle) {
    std::u16string text = description + u';';
    for (char c : std::to_string(angle)) text += static_cast<char16_t>(c);
    return text;
}

std::u16string Album::itemText(const std::u16string& path) const {
    const auto found = itemTexts.find(path);
    return found != itemTexts.end() ? found->second : std::u16string();
}

std::u16string Album::description(const std::u16string& path) const {
    return parseItemText(itemText(path)).description;
}

std::vector<AlbumItem> Album::items() const {
    std::vector<AlbumItem> result;
    result.reserve(entries.size());
    for (const AlbumEntry& entry : entries) {
        // The angle comes from the entry, not from the item text, which may hold another one.
        result.push_back({entry.path, description(entry.path), entry.angle});
    }
    return result;
}

}  // namespace core
