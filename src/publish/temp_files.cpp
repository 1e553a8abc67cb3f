#include "publish/temp_files.h"

#include "app/file_io.h"
#include "publish/package_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace core {

namespace {

namespace fs = std::filesystem;

// "a/b/" and "a/b" name the same entry; without the separator a link to a
// folder is seen as the link itself instead of being resolved.
std::string withoutTrailingSeparators(const fs::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

PathKind pathKind(const fs::path& path) {
    const std::string text = withoutTrailingSeparators(path);
    if (text.empty()) return PathKind::Nothing;
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? PathKind::Nothing : PathKind::CannotExamine;
    }
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

bool resetAttributes(const fs::path& path) {
    const std::string text = withoutTrailingSeparators(path);
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return true;
    // A file with other hard links shares its mode with names elsewhere;
    // removing this name needs no change to it, so none is made.
    if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) return true;
    return ::chmod(text.c_str(), (info.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

fs::path withTrailingSeparator(const fs::path& path) {
    const std::string& text = path.native();
    if (!text.empty() && text.back() == '/') return path;
    return fs::path(text + '/');
}

void deleteTree(const fs::path& path) {
    const std::string target = withoutTrailingSeparators(path);
    switch (pathKind(path)) {
    case PathKind::File:
        if (resetAttributes(target)) ::unlink(target.c_str());
        return;
    case PathKind::Folder: break;
    case PathKind::Nothing:
    case PathKind::CannotExamine: return;  // nothing there, or nothing we may look at
    }
    // A folder without owner write or search permission keeps its contents
    // even from its owner; give them back so the folder can be emptied.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) {
        ::chmod(target.c_str(), (info.st_mode & 07777) | S_IRWXU);
    }
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator listing(withTrailingSeparator(target), ec);
         !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        entries.push_back(listing->path());
    }
    for (const fs::path& entry : entries) deleteTree(entry);
    ::rmdir(target.c_str());
}

void removeTemporaryFiles(const fs::path& galleryFolder) {
    const fs::path package = packagePathFor(galleryFolder);
    if (fileSize(package) > 0) ::unlink(package.c_str());
    deleteTree(galleryFolder);
}

}  // namespace core
