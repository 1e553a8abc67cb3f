#include "gallery/gallery_readiness.h"

#include "app/file_io.h"

namespace core {

namespace fs = std::filesystem;

GalleryReadiness galleryReadiness(const fs::path& galleryFolder) {
    if (!isRegularFile(galleryFolder / kGalleryDataFileName)) return GalleryReadiness::Unfinished;
    // Every item the build made, picture or movie, has its small picture in "p".
    std::error_code ec;
    for (fs::directory_iterator it(galleryFolder / "p", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) return GalleryReadiness::Finished;
    }
    return GalleryReadiness::Empty;
}

}  // namespace core
