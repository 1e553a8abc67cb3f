#pragma once
// The text side of the gallery templates: reading the UTF-16 template files,
// filling their placeholders and quoting the user's texts for the gallery
// data, which the start page loads as a script.
#include "app/text_table.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// The whole UTF-16LE template file; FirstUnit::Drop removes its first code
// unit (the byte-order mark). A missing or empty file gives the empty text.
std::u16string readTemplateText(const std::filesystem::path& path, FirstUnit first);

// Replaces every occurrence of `token`. The search goes on after each
// inserted replacement, so text brought in by the replacement is never
// searched again in the same call. An empty token changes nothing.
std::u16string replaceAll(std::u16string text, std::u16string_view token, std::u16string_view replacement);

// A description quoted for the gallery data: '"' becomes "&#034;", then '\''
// becomes "&#039;"; nothing else changes. The pages turn both back into the
// characters when they show the text.
std::u16string escapeDescription(std::u16string_view description);

// Makes `text` safe inside a quoted JavaScript string literal (either quote
// style) so that the script evaluates to exactly `text`: backslash, both
// quotes, control characters, U+2028/U+2029 and unpaired surrogates become
// escapes. "{GalleryObjects}" is written as "\u007BGalleryObjects}" so that a
// later placeholder pass cannot pour the object list into the string.
std::u16string escapeScriptString(std::u16string_view text);

}  // namespace core
