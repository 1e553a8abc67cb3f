#pragma once
// One movie of a gallery made into its two outputs in one pass: the FLV file
// and the web video, from one decode (see transcoder.h), with one progress
// from 0 to 100 % of the scope it is given. The single-output conversions
// (convertToFlv, convertToWebVideo) are passes of the same kind.
//
// Safe to call on any worker thread; every call owns all of its state.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "app/progress_scope.h"
#include "convert/conversion_failure.h"
#include "convert/web_video.h"
#include "imaging/fit_in_box.h"

#include <cstdint>
#include <filesystem>

namespace core {

// The outputs to make; an empty path leaves that output out.
struct MovieOutputs {
    std::filesystem::path flv;
    PictureSize flvBox;  // the gallery's medium box
    std::filesystem::path webVideo;
    PictureSize webVideoBox = kWebVideoBox;
};

// How each output ended; an output left out counts as failed without a message.
struct MovieResults {
    ConversionResult flv = ConversionResult::failed({});
    ConversionResult webVideo = ConversionResult::failed({});
};

// Writes both outputs of `source`. The FLV conversion shows its problems
// through the scope's sink as it always did; the web video's are only
// returned. A failure of one output keeps the other; a stop ends the pass
// at the next packet and leaves neither. Ends with sink.conversionDone.
MovieResults convertMovie(const std::filesystem::path& source, const MovieOutputs& outputs, const StopFlag* stop,
                          ProgressScope& progress);

// The web video alone, fitted into `boxWidth` x `boxHeight` (turned for a
// portrait movie), reporting like convertToFlv but showing no message: the
// caller decides what to tell.
ConversionResult convertToWebVideo(const std::filesystem::path& source, const std::filesystem::path& output,
                                   int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop = nullptr);

}  // namespace core
