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

// How each output ended; an output that was not asked for reads as failed.
struct MovieResults {
    Result<void> flv = Error("not made");
    Result<void> webVideo = Error("not made");
};

// Writes both outputs of `source`. Warnings about the source go to the
// scope's sink as job::ConverterNotice; each output's failure is returned,
// for the caller to tell. A failure of one output keeps the other; a stop
// ends the pass at the next packet and leaves neither. Ends with
// job::ConversionDone.
MovieResults convertMovie(const std::filesystem::path& source, const MovieOutputs& outputs, const StopFlag* stop,
                          ProgressScope& progress);

// The web video alone, fitted into `boxWidth` x `boxHeight` (turned for a
// portrait movie), reporting like convertToFlv.
Result<void> convertToWebVideo(const std::filesystem::path& source, const std::filesystem::path& output,
                                   int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop = nullptr);

}  // namespace core
