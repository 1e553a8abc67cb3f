#pragma once
// Folder handles of a gallery being written, by relative path ("" is the
// gallery's own folder), opened as the files come and made when missing.
// Each step is opened relative to its parent without following links, so
// nothing is written outside the gallery. A package (or manifest) lists a
// folder's files together, so a few handles serve it; more than
// kMostOpenFolders are never open, whatever the number of folders (the least
// recently used is closed first). One thread uses an object.
#include "app/unique_fd.h"

#include <filesystem>
#include <list>
#include <string>

namespace server {

class FolderHandles {
public:
    static constexpr size_t kMostOpenFolders = 32;

    explicit FolderHandles(const std::filesystem::path& root);
    bool rootValid() const { return m_root.valid(); }
    int root() const { return m_root.get(); }

    // The handle of a folder, made (with its parents) when missing; -1 with the reason in `error`.
    int folder(const std::string& path, std::string& error);

private:
    core::UniqueFd m_root;
    std::list<std::pair<std::string, core::UniqueFd>> m_open;  // most recently used first
};

}  // namespace server
