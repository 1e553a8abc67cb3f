/*
 * Creates each checked entry below the gallery folder: folders through FolderHandles, and files by
 * copying their byte range out of the package with pread into a file made relative to its parent
 * folder's handle. The package is opened again by path, so `check` must come from checking that
 * same file. Entries are handled in package order, and the first failure stops the work with its
 * reason in `error`. One syncfs at the end flushes the file system that holds the gallery.
 */
#include "server/package_unpack.h"

#include "app/unique_fd.h"
#include "app/write_all.h"
#include "server/folder_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>

namespace server {

namespace {

using core::UniqueFd;
using core::writeAll;

constexpr size_t kCopyChunk = 256 * 1024;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool copyFile(int package, const CheckedEntry& entry, int parent, const std::string& name, std::string& error) {
    // O_CREAT with O_EXCL fails when the name already exists, a link included, so no file is ever
    // written through an existing name.
    UniqueFd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) {
        error = systemError("cannot create " + entry.path);
        return false;
    }
    // The buffer is no larger than the file, so a 10-byte file allocates 10 bytes, not 256 KiB; an
    // empty file gets an empty buffer, the loop does not run, and an empty file is left.
    std::string buffer(std::min<size_t>(kCopyChunk, entry.size), '\0');
    uint64_t offset = entry.dataOffset;
    uint64_t remaining = entry.size;
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, buffer.size()));
        const ssize_t got = ::pread(package, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 means the package is shorter than the layout it was checked with.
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
    // A failed reset is reported as a write failure, so an error that shows up only when the file
    // is closed still fails the unpack.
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
        // A top-level file has no slash, so it is created directly in the root folder, asked for
        // as "".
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
