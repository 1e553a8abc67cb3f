#pragma once
// A gallery folder as the server tests compare it.
#include "support/test_support.h"

#include <filesystem>
#include <map>
#include <string>

namespace server_test {

// Every file and folder below `folder`, relative, with the files' bytes.
inline std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        found[relative] = entry.is_directory() ? std::string("<folder>") : testing_support::readFile(entry.path());
    }
    return found;
}

}  // namespace server_test
