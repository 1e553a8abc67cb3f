#pragma once
// The movie converter: turns one movie into a Flash Video (.flv) file with
// FLV1 video at 24000/1001 frames per second, fitted into a box, and MP3
// audio at 44100 Hz, and (see movie_conversion.h) the web video beside it in
// the same pass.
//
// How the FLV file's settings reach the encoder:
//   conversionArguments   the fixed argument vector
//                         ("-i IN -f flv -r 24000/1001 -b 1024k ... OUT");
//   parseOptions          (option_table) walks it once; the handlers in
//                         ConversionSession open the source and turn the
//                         output name into a typed OutputPlan (container,
//                         codecs, rate, sample rate, bit rates);
//   flvSize               the size, as numbers: the source's size as shown
//                         (turned by its stored rotation) fitted into the box;
//   transcode             (transcoder) makes the file from the plan, from the
//                         same decode as any other output of the pass.
//
// Safe to call on any worker thread; every call owns all of its state.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "convert/conversion_failure.h"
#include "convert/movie_source.h"
#include "imaging/fit_in_box.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace core {

// What one FLV conversion is asked to do.
struct ConversionJob {
    std::string input;   // source movie path, as the file system names it
    std::string output;  // destination .flv path
    std::string videoBitRate = "1024k";
    std::string audioBitRate = "128k";
};

// The argument vector that describes the FLV conversion: "ffmpeg" followed
// by the options and the output path. The picture size is no text: it is
// set on the parsed plan as numbers (flvSize).
std::vector<std::string> conversionArguments(const ConversionJob& job);

// The FLV file's picture size: the source as shown (its stored rotation
// turned) fitted into the box, enlarged when small, each odd side made even
// by adding 1; 0 x 0 without pictures.
PictureSize flvSize(const MovieSource& source, PictureSize box);

// Converts `source` into `output`, fitted into `boxWidth` x `boxHeight`.
// Reports progress with job::Progress (0 to 100, never back) and warnings
// about the source with job::ConverterNotice, returns why it failed, and
// always ends with job::ConversionDone, even when an exception (memory) ends it. When `stop` becomes true the
// conversion ends at the next packet. On any failure or stop no output is
// left; an existing file of that name is overwritten.
Result<void> convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output,
                              int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop = nullptr);

// Codecs want even sides; an odd side grows by one, except at the very top
// of the range, where it shrinks instead of overflowing.
inline int32_t madeEven(int32_t value) {
    if (value % 2 == 0) return value;
    return value < std::numeric_limits<int32_t>::max() ? value + 1 : value - 1;
}

}  // namespace core
