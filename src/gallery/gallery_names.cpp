/*
 * Reads string values back out of a gallery data text with a small scanner instead of a script
 * parser. scriptStringValue finds a quoted key, skips whitespace around the colon and hands the
 * quoted value to readScriptString, which undoes the backslash escapes. readGalleryNames applies
 * this to the "name" and "alias" keys of galdata.js.
 */
#include "gallery/gallery_names.h"

#include "app/text_table.h"

namespace core {

namespace {

// Only these four units count as whitespace between a key, its colon and its value.
bool isSpace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n'; }

size_t skipSpaces(std::u16string_view text, size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

std::optional<char16_t> hexDigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return static_cast<char16_t>(unit - u'0');
    if (unit >= u'a' && unit <= u'f') return static_cast<char16_t>(unit - u'a' + 10);
    if (unit >= u'A' && unit <= u'F') return static_cast<char16_t>(unit - u'A' + 10);
    return std::nullopt;
}

// The four hexadecimal digits of a \u escape starting at `at`.
std::optional<char16_t> unicodeEscape(std::u16string_view text, size_t at) {
    // Fewer than four units left means there is no escape.
    if (at + 4 > text.size()) return std::nullopt;
    char16_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const auto digit = hexDigitValue(text[i]);
        if (!digit) return std::nullopt;
        value = static_cast<char16_t>(value * 16 + *digit);
    }
    return value;
}

char16_t simpleEscape(char16_t unit) {
    switch (unit) {
        case u'n': return u'\n';
        case u'r': return u'\r';
        case u't': return u'\t';
        case u'b': return u'\b';
        case u'f': return u'\f';
        case u'v': return u'\v';
        // \0 gives a NUL; any digits that follow are read as ordinary characters.
        case u'0': return u'\0';
        default: return unit;  // \\, \", \' and any other character stand for themselves
    }
}

// The script string whose opening quote is at `quote`, escapes undone.
std::optional<std::u16string> readScriptString(std::u16string_view text, size_t quote) {
    // Whichever quote opened the string closes it; the other quote is an ordinary character inside
    // it.
    const char16_t delimiter = text[quote];
    std::u16string value;
    for (size_t i = quote + 1; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == delimiter) return value;
        // A raw line break cannot occur in a script string, so the value is rejected.
        if (unit == u'\n' || unit == u'\r') return std::nullopt;
        if (unit != u'\\') {
            value += unit;
            continue;
        }
        // A backslash as the last unit leaves the string unclosed.
        if (++i >= text.size()) return std::nullopt;
        if (text[i] == u'u') {
            const auto escaped = unicodeEscape(text, i + 1);
            if (!escaped) return std::nullopt;
            value += *escaped;
            // With i on the 'u', the digits are at i+1 to i+4; this moves i to the last digit, and
            // the loop's ++i steps past it.
            i += 4;
        } else {
            value += simpleEscape(text[i]);
        }
    }
    // The text ended before the closing quote.
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> scriptStringValue(std::u16string_view text, std::u16string_view key) {
    std::u16string quotedKey(1, u'"');
    quotedKey.append(key).push_back(u'"');
    for (size_t found = text.find(quotedKey); found != std::u16string_view::npos;
         found = text.find(quotedKey, found + 1)) {
        size_t at = skipSpaces(text, found + quotedKey.size());
        // A key with no colon after it is not a pair, so the next match is tried.
        if (at >= text.size() || text[at] != u':') continue;
        at = skipSpaces(text, at + 1);
        // A value that is not a string, such as a number, is skipped in the same way.
        if (at >= text.size() || (text[at] != u'"' && text[at] != u'\'')) continue;
        // The first key whose value opens a string decides the result, even when that string turns
        // out unclosed.
        return readScriptString(text, at);
    }
    return std::nullopt;
}

std::optional<StoredGalleryNames> readGalleryNames(const std::filesystem::path& galleryFolder) {
    const auto text = readTextFile(galleryFolder / "galdata.js", FirstUnit::Drop);
    if (!text) return std::nullopt;
    auto albumName = scriptStringValue(*text, u"name");
    if (!albumName) return std::nullopt;
    // A missing alias gives an empty one, while a missing name gives nothing at all.
    return StoredGalleryNames{std::move(*albumName), scriptStringValue(*text, u"alias").value_or(std::u16string())};
}

}  // namespace core
