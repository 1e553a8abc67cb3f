#include "server/package_unpack.h"

#include "app/unique_fd.h"
#include "app/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <list>

namespace server {

namespace {

using core::UniqueFd;
using core::writeAll;

constexpr size_t kCopyChunk = 256 * 1024;
constexpr size_t kMostOpenFolders = 32;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Folder handles by their relative path ("" is the target folder itself),
// opened as the files come. A package lists a folder's files together, so a
// few handles serve it; more than kMostOpenFolders are never open, whatever
// the number of folders (the least recently used is closed first).
class FolderHandles {
public:
    explicit FolderHandles(const std::filesystem::path& root)
        : m_root(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    bool rootValid() const { return m_root.valid(); }
    int root() const { return m_root.get(); }

    // The handle of a folder, made (with its parents) when missing. Each
    // step is opened relative to its parent without following links.
    int folder(const std::string& path, std::string& error) {
        if (path.empty()) return m_root.get();
        if (const auto found = std::find_if(m_open.begin(), m_open.end(), [&](const auto& open) { return open.first == path; });
            found != m_open.end()) {
            m_open.splice(m_open.begin(), m_open, found);
            return m_open.front().second.get();
        }
        const size_t slash = path.rfind('/');
        const std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const int parent = folder(parentPath, error);
        if (parent < 0) return -1;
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

private:
    UniqueFd m_root;
    std::list<std::pair<std::string, UniqueFd>> m_open;  // most recently used first
};

bool copyFile(int package, const CheckedEntry& entry, int parent, const std::string& name, std::string& error) {
    UniqueFd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) {
        error = systemError("cannot create " + entry.path);
        return false;
    }
    std::string buffer(std::min<size_t>(kCopyChunk, entry.size), '\0');
    uint64_t offset = entry.dataOffset;
    uint64_t remaining = entry.size;
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, buffer.size()));
        const ssize_t got = ::pread(package, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = "the package ended early";
            return false;
        }
        if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(got))) {
            error = systemError("cannot write " + entry.path);
            return false;
        }
        offset += static_cast<uint64_t>(got);
        remaining -= static_cast<uint64_t>(got);
    }
    if (!out.reset()) {
        error = systemError("cannot write " + entry.path);
        return false;
    }
    return true;
}

}  // namespace

bool unpackPackage(const std::filesystem::path& package, const PackageCheck& check,
                   const std::filesystem::path& folder, std::string& error) {
    UniqueFd source(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!source.valid()) {
        error = systemError("cannot open the package");
        return false;
    }
    FolderHandles folders(folder);
    if (!folders.rootValid()) {
        error = systemError("cannot open the gallery folder");
        return false;
    }
    for (const CheckedEntry& entry : check.entries) {
        if (entry.isFolder) {
            if (folders.folder(entry.path, error) < 0) return false;
            continue;
        }
        const size_t slash = entry.path.rfind('/');
        const int parent = folders.folder(slash == std::string::npos ? "" : entry.path.substr(0, slash), error);
        if (parent < 0) return false;
        const std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        if (!copyFile(source.get(), entry, parent, name, error)) return false;
    }
    // One flush of the file system for the whole package, files and folders
    // alike: one per file would take minutes for a big gallery.
    if (::syncfs(folders.root()) != 0) {
        error = systemError("cannot flush the gallery to disk");
        return false;
    }
    return true;
}

}  // namespace server
