/*
 * Makes room for a new gallery by renaming any existing ToWeb aside, then creating ToWeb and its
 * three picture folders.
 */
#include "gallery/gallery_folder.h"

#include "gallery/gallery_files.h"

namespace core {

namespace fs = std::filesystem;

fs::path asideName(const fs::path& toWeb) {
    fs::path candidate = toWeb;
    do {
        // Each pass appends one more "1" to the whole name.
        candidate += "1";
    } while (dirExists(candidate));
    return candidate;
}

std::optional<fs::path> prepareGalleryFolder(const fs::path& destination) {
    const fs::path target = destination / "ToWeb";
    if (dirExists(target)) {
        std::error_code ignored;  // a folder that cannot be moved is built into, as the window does
        fs::rename(target, asideName(target), ignored);
    }
    makeDirs(target);
    for (const char* sub : {"p", "w", "f"}) makeDirs(target / sub);
    for (const char* sub : {"p", "w", "f"}) {
        // Existence is checked here because makeDirs also returns false for a folder that was
        // already there.
        if (!dirExists(target / sub)) return std::nullopt;
    }
    return target;
}

}  // namespace core
