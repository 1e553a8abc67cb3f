#pragma once
// The album name and alias a built gallery carries in its "galdata.js", read
// back so that a gallery folder can be published under its own names without
// the album it was built from (albumtool publish).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct StoredGalleryNames {
    std::u16string albumName;
    std::u16string alias;  // empty in galleries built before the alias was written
};

// The value of the first `"key": "..."` pair in a gallery data text, with the
// script string's escapes undone; nothing when the key is absent or its
// string is not closed.
std::optional<std::u16string> scriptStringValue(std::u16string_view text, std::u16string_view key);

// Reads galleryFolder/galdata.js. Nothing when the file cannot be read or
// holds no album name.
std::optional<StoredGalleryNames> readGalleryNames(const std::filesystem::path& galleryFolder);

}  // namespace core
