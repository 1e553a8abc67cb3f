#pragma once
// A small checker for the JavaScript the gallery data file consists of: it
// finds the string literals (either quote style) and comments, and gives the
// text with every literal's content removed, so that a filled template can be
// compared with the template's own shape. Nothing when a literal is not
// closed on its line, holds a raw line end, or the text has an unpaired
// surrogate (which no UTF-16 file can hold).
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

inline bool isLineEnd(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029; }
inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

inline bool surrogatesPaired(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHighSurrogate(text[i])) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) return false;
            ++i;
        } else if (isLowSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

// The text with comments dropped and string literals emptied ("" or '').
inline std::optional<std::u16string> scriptShape(std::u16string_view text) {
    if (!surrogatesPaired(text)) return std::nullopt;
    std::u16string shape;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
            while (i < text.size() && !isLineEnd(text[i])) ++i;
            if (i < text.size()) shape += text[i];
            continue;
        }
        if (unit == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
            const size_t end = text.find(u"*/", i + 2);
            if (end == std::u16string_view::npos) return std::nullopt;
            i = end + 1;
            continue;
        }
        if (unit != u'"' && unit != u'\'') {
            shape += unit;
            continue;
        }
        const char16_t quote = unit;
        for (++i;; ++i) {
            if (i >= text.size() || isLineEnd(text[i])) return std::nullopt;
            if (text[i] == u'\\') {
                if (i + 1 >= text.size() || isLineEnd(text[i + 1])) return std::nullopt;
                ++i;
                continue;
            }
            if (text[i] == quote) break;
        }
        shape += quote;
        shape += quote;
    }
    return shape;
}

}  // namespace fuzz
