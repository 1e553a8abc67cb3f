#pragma once
// The movie converter: turns one movie into a Flash Video (.flv) file with
// FLV1 video at 24000/1001 frames per second, fitted into a box, and MP3
// audio at 44100 Hz, on top of the FFmpeg libraries.
//
// How an argument travels to the encoder:
//   convertToFlv          probes the source's size, fits it into the box and
//                         fills a ConversionJob;
//   conversionArguments   turns the job into a fixed argument vector
//                         ("-i IN -f flv -r 24000/1001 -s WxH -b 1024k ...");
//   parseOptions          (option_table) walks the vector; each option's
//                         handler in ConversionSession writes the session's
//                         ConversionParameters, opens the input (which sets
//                         size, rate and channels from its streams) or, for
//                         the output path, opens the output file and makes
//                         its streams and encoder contexts from the
//                         parameters ("-b" and "-ab" reach the encoders as
//                         the library's generic options through the option
//                         templates; the order rules are in
//                         conversion_parameters.h);
//   transcode             (transcoder) pairs output with input streams,
//                         opens the codecs and moves the packets: decode,
//                         scale (VideoOutput) or resample (AudioOutput, on
//                         its own thread), encode and interleaved write.
// The FFmpeg steps that another conversion reuses live apart: opening an
// input (app/ffmpeg_input), encoder set-up (codec_setup), the scaler
// (picture_scaler), resampler and FIFO (audio_output) and the muxer (muxer).
//
// Safe to call on any worker thread; every call owns all of its state, so
// conversions share nothing (one job still runs them one after another).
#include "app/job_control.h"
#include "app/job_sink.h"
#include "convert/conversion_failure.h"
#include "imaging/fit_in_box.h"

#include <cstdint>
#include <limits>
#include <filesystem>
#include <string>
#include <vector>

namespace core {

// What one conversion is asked to do; the job entry fills it.
struct ConversionJob {
    std::string input;   // source movie path, as the file system names it
    std::string output;  // destination .flv path
    std::string width;   // decimal text
    std::string height;  // decimal text
    std::string videoBitRate = "1024k";
    std::string audioBitRate = "128k";
};

// The argument vector that describes the conversion: "ffmpeg" followed by
// the options and the output path, 18 elements.
std::vector<std::string> conversionArguments(const ConversionJob& job);

// Converts `source` into `output`, fitted into `boxWidth` x `boxHeight`
// (odd sizes made even by adding 1). Reports progress with
// sink.buildProgress, shows problems with sink.showMessage, and always ends
// with sink.conversionDone, even when an exception (memory) ends it. When
// `stop` becomes true the conversion is abandoned soon after. On any failure
// or stop the partial output is removed; an existing file of that name is
// overwritten. The result says how it ended.
ConversionResult convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output,
                              int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop = nullptr);

// Runs the conversion that `job` describes, ending like convertToFlv.
ConversionResult runConversion(const ConversionJob& job, JobSink& sink, const StopFlag* stop = nullptr);

// The size of the source's last video stream; 0 x 0 when it cannot be read.
PictureSize probeVideoSize(const std::string& path, const StopFlag* stop);

// Codecs want even sides; an odd side grows by one, except at the very top
// of the range, where it shrinks instead of overflowing.
inline int32_t madeEven(int32_t value) {
    if (value % 2 == 0) return value;
    return value < std::numeric_limits<int32_t>::max() ? value + 1 : value - 1;
}

}  // namespace core
