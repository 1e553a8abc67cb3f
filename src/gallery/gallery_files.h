#pragma once
// File-system operations of the gallery build and of preparing a gallery
// folder. Safe from any thread; nothing here is shared but the file system.
#include <filesystem>
#include <string>

namespace core {

// Writes the text's code units as UTF-16LE, nothing added (no mark of its
// own: a text that should begin with one carries it). The file is replaced
// crash-safely. False when it cannot be written.
bool writeTextFile(const std::u16string& text, const std::filesystem::path& path);

// Copies the tree under `source` into `target` (created when missing),
// replacing files of the same names. A symbolic link to a file is copied as
// the file's content; a link to a folder is not followed, so a template can
// neither loop nor pull in files from outside itself. Files that cannot be
// copied are skipped. False only when `source` cannot be listed.
bool copyFolder(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates the folder and every missing parent; a relative path is taken
// from the current folder. True when the folder was created; false when it
// could not be, and also when it existed already (callers that only need
// the folder to exist ignore the result).
bool makeDirs(const std::filesystem::path& folder);

// True when `folder` names an existing folder (or a link to one).
bool dirExists(const std::filesystem::path& folder);

}  // namespace core
