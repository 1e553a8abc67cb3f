#pragma once
// The still picture of a movie for the gallery: its first frame as JPEG, or a
// copy of the template set's placeholder when no frame can be taken.
#include "app/job_control.h"
#include "app/job_sink.h"

#include <filesystem>
#include <string>

namespace core {

// The movie's base name: the file name after the last separator, cut before
// its last "." (the whole name when it has no ".").
std::u16string movieBaseName(const std::filesystem::path& movie);

// Makes destinationFolder/<base name>.jpg from the first frame of `movie`,
// through a temporary <base name>.bmp that is deleted after the conversion
// (an empty BMP is left in place). When the grab fails with an error, the
// status line shows "CantCreatePreviewFromMovie" for a second. When no still
// exists afterwards, programFolder/html/video.jpg is copied there; an earlier
// still is kept. Returns the still's path whether or not it could be made.
// Runs on the calling (worker) thread; blocks for the grab and that second.
// A stop request makes the grab give up at its next read. `tookFrame`, when
// given, tells whether the still is the movie's frame (not the placeholder
// or an earlier still).
std::filesystem::path makeMovieStill(const std::filesystem::path& movie, const std::filesystem::path& destinationFolder,
                                     const std::filesystem::path& programFolder, JobSink& sink,
                                     const StopFlag* stop = nullptr, bool* tookFrame = nullptr);

}  // namespace core
