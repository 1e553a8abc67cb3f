#pragma once
// The movie converter: turns one movie into a Flash Video (.flv) file with
// FLV1 video at 24000/1001 frames per second, fitted into a box, and MP3
// audio at 44100 Hz, on top of the FFmpeg libraries.
//
// Safe to call on any worker thread; every call owns all of its state, so
// conversions share nothing (one job still runs them one after another).
#include "app/job_control.h"
#include "app/job_sink.h"

#include <cstdint>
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
// with sink.conversionDone. When `stop` becomes true the conversion is
// abandoned soon after. On any failure or stop the partial output is
// removed; an existing file of that name is overwritten. Always returns 0.
int convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output, int32_t boxWidth,
                 int32_t boxHeight, JobSink& sink, const StopFlag* stop = nullptr);

// Runs the conversion that `job` describes; always returns 0.
int runConversion(const ConversionJob& job, JobSink& sink, const StopFlag* stop = nullptr);

}  // namespace core
