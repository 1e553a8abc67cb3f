#pragma once
// The web video of a movie: an MP4 that every current browser plays, beside
// the FLV file. H.264 (libx264, yuv420p, high profile, constant quality) at
// the source's frame rate (at most 60 a second), fitted into a box of
// 1280 x 720 (720 x 1280 for a portrait movie) and never enlarged; AAC at
// 128 kbit/s and 44100 Hz with the source's mono or stereo; the index
// ("moov") before the data so that playback starts early. A source whose
// streams browsers already play (H.264 yuv420p within the box, AAC or no
// sound, in MP4 or MOV) has them copied instead of encoded again. A rotation
// stored with the source is kept, so that browsers show it upright.
#include "convert/movie_source.h"
#include "convert/output_plan.h"
#include "imaging/fit_in_box.h"

#include <filesystem>

namespace core {

// The libx264 preset, chosen by bench/convert: the speed the 2-core build
// machine affords at a size close to the slower presets'.
inline constexpr char kWebVideoPreset[] = "veryfast";

// The box for a landscape movie; a portrait movie gets it turned.
inline constexpr PictureSize kWebVideoBox{1280, 720};

// The coded size of the web video's pictures: the source's coded size shrunk
// into `box` (turned to the pictures' own orientation) keeping its
// proportions, never enlarged, each side made even by going down (at least 2).
PictureSize webVideoSize(PictureSize coded, PictureSize box);

// True when the web video of `movie` would only copy its streams: H.264
// that browsers play within the box, and AAC or no sound. A gallery then
// offers the movie's own MP4 as its web video instead of a second copy.
bool playsInBrowsersAsItIs(const std::filesystem::path& movie);

// The web video of `source`, written to `output`.
OutputPlan webVideoPlan(const MovieSource& source, const std::filesystem::path& output, PictureSize box = kWebVideoBox);

}  // namespace core
