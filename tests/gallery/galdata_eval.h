#pragma once
// Evaluates a written "galdata.js" with node, a real JavaScript engine, and
// gives its values as lines that tests compare with what the album holds.
#include <filesystem>
#include <optional>
#include <string>

namespace gallery_test {

// Lines "name=", "rows=", "cols=", "haveBigImg=", "small=W H", "medium=W H",
// "large=W H", "display=FOLDER W H" (when the template has it), then one
// "object=" line per object with image, description, movie, flv and the
// description as a page shows it (quotes restored), each string in JSON
// notation, each followed by "sizes=WxH WxH WxH WxH" (small, medium, display,
// large) when the template has them. Nothing when node cannot evaluate the file.
std::optional<std::string> evaluateGalleryData(const std::filesystem::path& galdata);

// A text in the notation JSON.stringify gives it (UTF-8).
std::string jsonString(std::u16string_view text);

}  // namespace gallery_test
