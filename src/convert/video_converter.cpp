#include "convert/video_converter.h"

#include "app/ffmpeg_input.h"
#include "app/ffmpeg_log.h"
#include "app/text.h"
#include "convert/codec_setup.h"
#include "convert/conversion_session.h"
#include "convert/option_table.h"
#include "convert/transcoder.h"
#include "imaging/fit_in_box.h"

#include <cstdint>  // before the FFmpeg headers, which need its constant macros

#include <exception>

namespace core {

namespace {

// The conversion itself; the session removes its unfinished output however this ends.
ConversionResult convert(const ConversionJob& job, JobSink& sink, const StopFlag* stop) {
    ConversionSession session(sink, stop);
    if (!session.createTemplates()) return ConversionResult::failed({});
    const std::vector<std::string> arguments = conversionArguments(job);
    StepResult failure = parseOptions(arguments, conversionOptions(), session);
    if (!failure && session.outputFiles().empty()) failure = ConversionFailure{"Must supply at least one output file"};
    if (!failure && session.inputFiles().empty()) failure = ConversionFailure{"Must supply at least one input file"};
    ConversionResult result = failure ? ConversionResult::failed(std::move(failure->message))
                                      : transcode(session.outputFiles(), session.inputFiles(),
                                                  session.parameters().scalerFlags, sink, stop);
    // After a stop, whatever failed failed because of it: nothing to tell.
    if (session.stopRequested()) result = ConversionResult::stopped();
    if (result.succeeded()) session.keepOutputs();
    return result;
}

}  // namespace

PictureSize probeVideoSize(const std::string& path, const StopFlag* stop) {
    const ffmpeg::OpenedInput opened = ffmpeg::openInput(path, stop);
    if (opened.status != ffmpeg::InputStatus::Opened) return {};
    return lastVideoSize(opened.context.get());
}

std::vector<std::string> conversionArguments(const ConversionJob& job) {
    return {"ffmpeg",
            "-i", job.input,
            "-f", "flv",
            "-r", "24000/1001",
            "-s", job.width + "x" + job.height,
            "-b", job.videoBitRate,
            "-acodec", "mp3",
            "-ab", job.audioBitRate,
            "-ar", "44100",
            job.output};
}

ConversionResult runConversion(const ConversionJob& job, JobSink& sink, const StopFlag* stop) {
    routeFfmpegLog();
    ConversionResult result;
    try {
        result = convert(job, sink, stop);
    } catch (const std::exception&) {
        // Out of memory on this worker: the job still ends with its one final message.
        result = ConversionResult::failed({});
    }
    if (result.status == ConversionStatus::Failed && !result.message.empty()) {
        sink.showMessage(utf8ToUtf16(result.message));
    }
    sink.conversionDone();
    return result;
}

ConversionResult convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output,
                              int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    routeFfmpegLog();
    ConversionJob job;
    // The libraries take the file system's own narrow names, so any file name works.
    job.input = source.string();
    job.output = output.string();
    PictureSize sourceSize;
    try {
        sourceSize = probeVideoSize(job.input, stop);
    } catch (const std::exception&) {
        // Left at 0 x 0: the conversion then fails and reports as usual.
    }
    const PictureSize fitted = fitInBox(sourceSize.width, sourceSize.height, boxWidth, boxHeight);
    job.width = std::to_string(madeEven(fitted.width));
    job.height = std::to_string(madeEven(fitted.height));
    return runConversion(job, sink, stop);
}

}  // namespace core
