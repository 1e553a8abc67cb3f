/*
 * Prepares text for the gallery templates: a template is read whole, replaceAll fills its
 * placeholders, and the escapers quote user text first. escapeScriptString works on UTF-16 code
 * units, keeping surrogate pairs together and turning whatever could end or break a script string
 * literal into an escape.
 */
#include "gallery/template_text.h"

#include <cstdio>

namespace core {

std::u16string readTemplateText(const std::filesystem::path& path, FirstUnit first) {
    return readTextFile(path, first).value_or(std::u16string());
}

std::u16string replaceAll(std::u16string text, std::u16string_view token, std::u16string_view replacement) {
    // An empty token would match at every position and the loop below would never end.
    if (token.empty()) return text;
    size_t position = text.find(token);
    while (position != std::u16string::npos) {
        text.replace(position, token.size(), replacement);
        // Resuming after the insertion means replacing "a" by "aa" in "aa" gives "aaaa" and stops.
        position = text.find(token, position + replacement.size());
    }
    return text;
}

std::u16string escapeDescription(std::u16string_view description) {
    std::u16string quoted = replaceAll(std::u16string(description), u"\"", u"&#034;");
    return replaceAll(std::move(quoted), u"'", u"&#039;");
}

namespace {

void appendUnicodeEscape(std::u16string& out, char16_t unit) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "\\u%04X", static_cast<unsigned>(unit));
    for (const char* c = digits; *c; ++c) out += static_cast<char16_t>(*c);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string escapeScriptString(std::u16string_view text) {
    constexpr std::u16string_view kObjectsToken = u"{GalleryObjects}";
    std::u16string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        switch (unit) {
            case u'\\': out += u"\\\\"; continue;
            case u'"': out += u"\\\""; continue;
            case u'\'': out += u"\\'"; continue;
            case u'\n': out += u"\\n"; continue;
            case u'\r': out += u"\\r"; continue;
            case u'\t': out += u"\\t"; continue;
            default: break;
        }
        // Escaping the brace alone already breaks the token; the rest of it is copied as plain
        // text.
        if (unit == u'{' && text.substr(i).starts_with(kObjectsToken)) {
            appendUnicodeEscape(out, unit);
            continue;
        }
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            out += unit;
            out += text[++i];
            continue;
        }
        if (unit < 0x20 || unit == 0x7F || unit == 0x2028 || unit == 0x2029 || isHighSurrogate(unit) ||
            isLowSurrogate(unit)) {
            appendUnicodeEscape(out, unit);
            continue;
        }
        out += unit;
    }
    return out;
}

}  // namespace core
