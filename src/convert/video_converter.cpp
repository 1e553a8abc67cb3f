#include "convert/video_converter.h"

#include "app/ffmpeg_log.h"
#include "app/text.h"
#include "convert/conversion_session.h"
#include "convert/option_table.h"
#include "convert/transcoder.h"
#include "imaging/fit_in_box.h"

#include <cstdint>
#include <limits>
#include <system_error>

namespace core {

namespace {

int stopCallback(void* opaque) { return static_cast<const StopFlag*>(opaque)->load() ? 1 : 0; }

// The size of the source's last video stream; 0 x 0 when it cannot be read.
PictureSize probeVideoSize(const std::string& path, const StopFlag* stop) {
    ffmpeg::InputContextPtr context(avformat_alloc_context());
    if (!context) return {};
    if (stop) context->interrupt_callback = AVIOInterruptCB{stopCallback, const_cast<StopFlag*>(stop)};
    ffmpeg::Dictionary options;
    ffmpeg::allowLocalFilesOnly(options);
    AVFormatContext* raw = context.release();
    if (avformat_open_input(&raw, path.c_str(), nullptr, options.address()) < 0) return {};
    context.reset(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return {};
    PictureSize size;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* parameters = context->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) size = {parameters->width, parameters->height};
    }
    return size;
}

// Codecs want even sides; an odd side grows by one, except at the very top
// of the range, where it shrinks instead of overflowing.
int32_t madeEven(int32_t value) {
    if (value % 2 == 0) return value;
    return value < std::numeric_limits<int32_t>::max() ? value + 1 : value - 1;
}

}  // namespace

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

int runConversion(const ConversionJob& job, JobSink& sink, const StopFlag* stop) {
    routeFfmpegLog();
    ConversionSession session(sink, stop);
    StepResult failure;
    TranscodeResult transcoded;
    if (!session.createTemplates()) {
        failure = ConversionFailure{};
    } else {
        const std::vector<std::string> arguments = conversionArguments(job);
        failure = parseOptions(arguments, conversionOptions(), session);
    }
    if (!failure && session.outputFiles().empty()) failure = ConversionFailure{"Must supply at least one output file"};
    if (!failure && session.inputFiles().empty()) failure = ConversionFailure{"Must supply at least one input file"};
    if (!failure) {
        transcoded = transcode(session.outputFiles(), session.inputFiles(), session.parameters().scalerFlags, sink, stop);
        failure = transcoded.failure;
    }
    // After a stop, whatever failed failed because of it: nothing to tell.
    const bool stopped = session.stopRequested() || transcoded.stopped;
    if (failure && !failure->message.empty() && !stopped) sink.showMessage(utf8ToUtf16(failure->message));

    // A file that was not completed is of no use to anyone: remove it.
    std::vector<std::filesystem::path> unfinished;
    if (failure || stopped || !transcoded.complete()) {
        for (const OutputFile& output : session.outputFiles()) {
            if (output.fileCreated) unfinished.push_back(output.path);
        }
    }
    session.resetParameters();  // closes every file
    for (const auto& path : unfinished) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    sink.conversionDone();
    return 0;
}

int convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output, int32_t boxWidth,
                 int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    routeFfmpegLog();
    ConversionJob job;
    // The libraries take the file system's own narrow names, so any file name works.
    job.input = source.string();
    job.output = output.string();
    const PictureSize sourceSize = probeVideoSize(job.input, stop);
    const PictureSize fitted = fitInBox(sourceSize.width, sourceSize.height, boxWidth, boxHeight);
    job.width = std::to_string(madeEven(fitted.width));
    job.height = std::to_string(madeEven(fitted.height));
    return runConversion(job, sink, stop);
}

}  // namespace core
