#pragma once
// The web video of a movie: an MP4 that every current browser plays, beside
// the FLV file. H.264 (libx264, yuv420p, high profile, constant quality) at
// the FLV file's fitted size and the source's frame rate (at most 60 per
// second), AAC at 128 kbit/s and 44100 Hz with the source's mono or stereo,
// and the index ("moov") before the data so that playback starts early. A
// source that already is H.264 (yuv420p) with AAC or without sound, in MP4
// or MOV, and needs no resize, is remuxed instead of encoded again. A
// rotation stored in the source is kept, so that browsers show it upright.
//
// Built from the same FFmpeg blocks as the FLV conversion (input opening,
// encoder set-up, scaler, resampler and FIFO, muxer). Safe on any worker
// thread; each call owns all of its state.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "convert/conversion_failure.h"

#include <cstdint>
#include <filesystem>

namespace core {

// The libx264 preset, chosen by bench/convert: the speed the 2-core build
// machine affords at a size close to the slower presets'.
inline constexpr char kWebVideoPreset[] = "veryfast";

// Writes `output` from `source` fitted into `boxWidth` x `boxHeight` as the
// FLV conversion fits it. Reports like the FLV conversion: progress with
// sink.buildProgress, and always sink.conversionDone at the end; a stop
// request ends it at the next packet. An existing file of that name is
// overwritten; after a failure or a stop no file is left. Shows no message:
// the caller decides what to tell.
ConversionResult convertToWebVideo(const std::filesystem::path& source, const std::filesystem::path& output,
                                   int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop = nullptr);

}  // namespace core
