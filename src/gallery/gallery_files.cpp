/*
 * File-system helpers for writing the gallery text, copying template folders and creating folders.
 * They use the std::error_code overloads, so failures come back as return values instead of
 * exceptions.
 */
#include "gallery/gallery_files.h"

#include "app/file_io.h"
#include "app/little_endian.h"

#include <string_view>

namespace core {

namespace fs = std::filesystem;

bool writeTextFile(const std::u16string& text, const fs::path& path) {
    // Succeeds exactly when writeFileAtomically does.
    return writeFileAtomically(path, utf16LittleEndian(text));
}

bool copyFolder(const fs::path& source, const fs::path& target) {
    // The result is ignored: a target that cannot be created shows up only as failed, skipped
    // copies.
    if (!dirExists(target)) makeDirs(target);
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return false;
    // An error while advancing ends the listing early, yet the function still returns true.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path from = it->path();
        const fs::path to = target / from.filename();
        std::error_code typeError;
        if (it->is_symlink(typeError)) {
            // Follow links to files only; a linked folder could loop or lead outside the tree.
            if (fs::is_regular_file(from, typeError)) {
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, typeError);
            }
        } else if (it->is_directory(typeError)) {
            // The result of the recursion is ignored, so a subfolder that cannot be listed is left
            // out silently.
            copyFolder(from, to);
        } else if (it->is_regular_file(typeError)) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, typeError);
        }
    }
    return true;
}

bool makeDirs(const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, ec);
    if (ec) return false;
    // "a/b/" names the same folder as "a/b"; without the trailing empty
    // element create_directories reports the creation reliably.
    while (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    // create_directories gives false for a folder that already exists.
    return fs::create_directories(absolute, ec) && !ec;
}

bool dirExists(const fs::path& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

}  // namespace core
