#include "app/text.h"

#include <array>
#include <cwctype>
#include <optional>

#include <locale.h>
#include <wctype.h>

namespace core {

namespace {

// Code points of bytes 0x80..0x9F in Windows-1252; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// How many continuation bytes follow a lead byte; -1 for a byte that cannot lead.
int continuationCount(unsigned char lead) {
    if (lead < 0x80) return 0;
    if ((lead >> 5) == 0x6) return 1;
    if ((lead >> 4) == 0xE) return 2;
    if ((lead >> 3) == 0x1E) return 3;
    return -1;
}

// The code point of the sequence at `at` with `extra` continuation bytes;
// nothing when the text ends first or a continuation byte is not one.
std::optional<char32_t> decodeSequence(std::string_view text, size_t at, int extra) {
    if (extra < 0 || at + extra >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto cont = static_cast<unsigned char>(text[at + k]);
        if ((cont & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (cont & 0x3F);
    }
    return cp;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const int extra = continuationCount(static_cast<unsigned char>(text[i]));
        const std::optional<char32_t> cp = decodeSequence(text, i, extra);
        if (!cp) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        appendUtf16(out, *cp);
        i += extra + 1;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string cp1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0) {
            const char16_t mapped = kCp1252High[b - 0x80];
            out += mapped ? mapped : static_cast<char16_t>(b);
        } else {
            out += static_cast<char16_t>(b);
        }
    }
    return out;
}

std::string utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (size_t k = 0; k < kCp1252High.size(); ++k) {
            if (kCp1252High[k] == c) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

namespace {

// A byte of a file name that is no part of valid UTF-8 stands in the
// program's strings as the lone low surrogate U+DC00 + byte (bytes 0x80-0xFF
// only: every ASCII byte is valid UTF-8), and goes back to that byte.
constexpr char16_t kEscapedByteBase = 0xDC00;

bool isEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// The code point of the strictly valid UTF-8 sequence at `at` (shortest
// form, no surrogates, at most U+10FFFF) and its length; nothing otherwise.
std::optional<std::pair<char32_t, int>> strictSequence(std::string_view text, size_t at) {
    const int extra = continuationCount(static_cast<unsigned char>(text[at]));
    const std::optional<char32_t> cp = decodeSequence(text, at, extra);
    if (!cp) return std::nullopt;
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (*cp < kLeast[extra] || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp < 0xE000)) return std::nullopt;
    return std::pair{*cp, extra + 1};
}

}  // namespace

std::filesystem::path toPath(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    size_t from = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isEscapedByte(text[i])) continue;
        bytes += utf16ToUtf8(text.substr(from, i - from));
        if (i < text.size()) bytes += static_cast<char>(text[i] - kEscapedByteBase);
        from = i + 1;
    }
    return std::filesystem::path(std::move(bytes));
}

std::u16string fromPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        if (const auto sequence = strictSequence(bytes, i)) {
            appendUtf16(out, sequence->first);
            i += static_cast<size_t>(sequence->second);
        } else {
            out += static_cast<char16_t>(kEscapedByteBase + static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return out;
}

std::u16string displayText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        if (!isEscapedByte(unit)) {
            out += unit;
            continue;
        }
        static constexpr char16_t kHex[] = u"0123456789ABCDEF";
        const unsigned byte = unit - kEscapedByteBase;
        out += u"\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

std::u16string displayPath(const std::filesystem::path& path) { return displayText(fromPath(path)); }

std::u16string toLowerAscii(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

namespace {

// Lower case of one code unit by the Unicode tables, whatever locale the
// process runs in: in the "C" locale (albumtool, tests, a shell without LANG)
// towlower knows only ASCII, so "É" and "é" would differ there.
wint_t lowerCase(char16_t unit) {
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return unicode ? ::towlower_l(unit, unicode) : std::towlower(unit);
}

}  // namespace

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && lowerCase(a[i]) != lowerCase(b[i])) return false;
    }
    return true;
}

}  // namespace core
