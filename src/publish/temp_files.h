#pragma once
// Removal of a published gallery's temporary files: the gallery folder and
// the package beside it. Any thread may call these; they report nothing.
#include <filesystem>

namespace core {

// What a path names. A symbolic link counts as a file: it is never followed.
enum class PathKind { CannotExamine = -1, Nothing = 0, File = 1, Folder = 2 };
PathKind pathKind(const std::filesystem::path& path);

// Makes the file writable by its owner, the state in which it can be removed
// without surprises. True when the mode could be read and set. A symbolic
// link, or a file with other hard links, is left as it is (changing it would
// change what the other names lead to) and counts as done.
bool resetAttributes(const std::filesystem::path& path);

// The path with a separator at its end (unchanged when it has one).
std::filesystem::path withTrailingSeparator(const std::filesystem::path& path);

// Removes a file, or a folder with everything below it, files before the
// folders holding them. A symbolic link is removed as a link: nothing it
// points to is touched. Whatever cannot be removed stays; nothing is reported.
void deleteTree(const std::filesystem::path& path);

// The clean-up after a successful upload: deletes the gallery's package when
// it is not empty, then the gallery folder.
void removeTemporaryFiles(const std::filesystem::path& galleryFolder);

}  // namespace core
