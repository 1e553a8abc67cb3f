#pragma once
// Files and folders named on the command line, turned into the pictures and
// movies to add: the shared part of "new", "add" and "build FOLDER".
#include <filesystem>
#include <optional>
#include <vector>

namespace cli {

// The media the inputs name, as absolute paths (an album names its files
// that way, whatever folder it is opened from). Files of an unknown kind are
// skipped with one line naming them. Nothing, after an error line, when an
// input does not exist or no picture or movie is left at all.
std::optional<std::vector<std::filesystem::path>> collectMediaArguments(
    const std::vector<std::filesystem::path>& inputs);

}  // namespace cli
