#pragma once
// Conversions between the program's UTF-16 strings and the other encodings it
// meets: UTF-8 (terminal, Linux file names), Windows-1252 (the 8-bit form of
// album strings, package entry names and account headers) and paths.
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Windows-1252; characters that have no 8-bit form become '?'.
std::u16string cp1252ToUtf16(std::string_view bytes);
std::string utf16ToCp1252(std::u16string_view text);

// Linux file names are bytes: a name that is not valid UTF-8 keeps each
// stray byte as the lone surrogate U+DC00 + byte, so that toPath(fromPath(p))
// gives p's bytes back whatever they are.
std::filesystem::path toPath(std::u16string_view text);
std::u16string fromPath(const std::filesystem::path& path);

// For messages: a text from fromPath with each stray byte shown as "\xNN",
// the rest as it is; displayPath is displayText(fromPath(path)).
std::u16string displayText(std::u16string_view text);
std::u16string displayPath(const std::filesystem::path& path);

// ASCII-only lower case, enough for file extensions.
std::u16string toLowerAscii(std::u16string_view text);
// Equal apart from letter case, unit by unit with Unicode's lower case (not
// only ASCII, and the same in every locale): how the album editor compares paths.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace core
