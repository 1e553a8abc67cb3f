#include "app/text_table.h"

#include "app/app_context.h"
#include "app/file_io.h"

#include <fstream>
#include <vector>

namespace core {

std::optional<std::u16string> readTextFile(const std::filesystem::path& path, FirstUnit first) {
    if (fileSize(path) <= 0) return std::nullopt;
    const auto bytes = readFileBytes(path);
    if (!bytes || bytes->empty()) return std::nullopt;

    std::u16string text;
    text.reserve(bytes->size() / 2 + 1);
    for (size_t i = 0; i < bytes->size(); i += 2) {
        const char16_t low = (*bytes)[i];
        const char16_t high = i + 1 < bytes->size() ? (*bytes)[i + 1] : 0;
        const auto unit = static_cast<char16_t>(low | (high << 8));
        if (unit == 0) break;
        text += unit;
    }
    if (first == FirstUnit::Drop && !text.empty()) text.erase(0, 1);
    return text;
}

TextTable parseTextTable(const std::u16string& text) {
    TextTable table;
    const std::u16string_view all(text);
    size_t lineStart = 0;
    // Where the next '=' at or after the current position is; found again only
    // once it lies behind, so the whole parse reads the text a bounded number
    // of times however many lines lack an '='.
    size_t nextEquals = all.find(u'=');
    for (;;) {
        const size_t lineEnd = all.find(u"\r\n", lineStart);
        const size_t lineStop = lineEnd == std::u16string_view::npos ? all.size() : lineEnd;
        const std::u16string_view line = all.substr(lineStart, lineStop - lineStart);
        const size_t equals = nextEquals != std::u16string_view::npos && nextEquals < lineStop
                                  ? nextEquals - lineStart
                                  : std::u16string_view::npos;
        if (equals != std::u16string_view::npos && equals > 0) {
            table[std::u16string(line.substr(0, equals))] = std::u16string(line.substr(equals + 1));
        }
        // Reading goes on only while an '=' is left and the rest does not start with one.
        lineStart = lineEnd == std::u16string_view::npos ? all.size() : lineEnd + 2;
        if (nextEquals != std::u16string_view::npos && nextEquals < lineStart) nextEquals = all.find(u'=', lineStart);
        if (nextEquals == std::u16string_view::npos || nextEquals == lineStart) break;
    }
    return table;
}

TextTable loadTextTable(const std::filesystem::path& path) {
    return parseTextTable(readTextFile(path, FirstUnit::Drop).value_or(std::u16string()));
}

std::u16string lookupText(const std::u16string& key) {
    const TextTable& table = appContext().textTable;
    const auto found = table.find(key);
    return found != table.end() ? found->second : key;
}

}  // namespace core
