#pragma once
// Preparing the folder a new gallery is built in: DEST/ToWeb with its
// picture folders "p", "w" and "f". Used by the window and albumtool before
// a build starts.
#include <filesystem>
#include <optional>

namespace core {

// The first of ToWeb1, ToWeb11, ToWeb111, ... beside `toWeb` that is not an
// existing folder.
std::filesystem::path asideName(const std::filesystem::path& toWeb);

// Moves an existing `destination`/ToWeb aside (to asideName) and creates a
// fresh ToWeb with "p", "w" and "f". Gives the gallery folder, or nothing
// when it could not be created.
std::optional<std::filesystem::path> prepareGalleryFolder(const std::filesystem::path& destination);

}  // namespace core
