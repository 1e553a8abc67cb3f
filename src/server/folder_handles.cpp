/*
 * Opens a gallery's folders one step at a time, each relative to its parent's cached handle, and
 * makes any that are missing. Handles live in a list with the most recently used first; a hit
 * moves to the front, and the least recently used is closed once the list holds kMostOpenFolders.
 */
#include "server/folder_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace server {

namespace {

using core::UniqueFd;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// If the root cannot be opened as a real folder, m_root stays invalid; callers check rootValid.
FolderHandles::FolderHandles(const std::filesystem::path& root)
    : m_root(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}

int FolderHandles::folder(const std::string& path, std::string& error) {
    if (path.empty()) return m_root.get();
    // A linear search is cheap with at most kMostOpenFolders entries. A hit is moved to the front.
    if (const auto found = std::find_if(m_open.begin(), m_open.end(), [&](const auto& open) { return open.first == path; });
        found != m_open.end()) {
        m_open.splice(m_open.begin(), m_open, found);
        return m_open.front().second.get();
    }
    const size_t slash = path.rfind('/');
    const std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The recursion resolves the parents first: "p/q" asks for "p", and "p" asks for the root "".
    const int parent = folder(parentPath, error);
    if (parent < 0) return -1;
    // An existing entry is accepted here; the openat below then refuses it if it is a link or not
    // a folder.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
        error = systemError("cannot make folder " + path);
        return -1;
    }
    UniqueFd handle(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) {
        error = systemError("cannot open folder " + path);
        return -1;
    }
    // The parent's handle is in use further up the stack: it is never the one closed here.
    if (m_open.size() >= kMostOpenFolders) m_open.pop_back();
    m_open.emplace_front(path, std::move(handle));
    return m_open.front().second.get();
}

}  // namespace server
