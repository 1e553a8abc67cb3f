#pragma once
// Whether a gallery folder may be published. The build removes the gallery
// data file "galdata.js" before its first item and writes it as its very last
// step, so the file is there only when a build ran to its end: a stopped or
// failed build leaves a folder without it. Callers: the window and albumtool,
// before they start the publishing job. Any thread.
#include <filesystem>

namespace core {

inline constexpr const char* kGalleryDataFileName = "galdata.js";

enum class GalleryReadiness {
    Finished,    // built to the end, with at least one item
    Unfinished,  // no gallery data: the build was stopped or failed, or this is no gallery
    Empty,       // built to the end, but without a single item
};

GalleryReadiness galleryReadiness(const std::filesystem::path& galleryFolder);

}  // namespace core
