#pragma once
// Writing a file that a later step takes as done once it exists.
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace core {

// Writes `parts` one after another into `path`, replacing what was there. A
// file that could not be written whole is removed, so no truncated picture or
// frame is left behind. False then.
bool writeFileOrRemove(const std::filesystem::path& path, std::initializer_list<std::string_view> parts);

}  // namespace core
