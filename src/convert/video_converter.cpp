#include "convert/video_converter.h"

#include "app/progress_scope.h"
#include "convert/movie_conversion.h"

namespace core {

std::vector<std::string> conversionArguments(const ConversionJob& job) {
    return {"ffmpeg",
            "-i", job.input,
            "-f", "flv",
            "-r", "24000/1001",
            "-b", job.videoBitRate,
            "-acodec", "mp3",
            "-ab", job.audioBitRate,
            "-ar", "44100",
            job.output};
}

PictureSize flvSize(const MovieSource& source, PictureSize box) {
    const PictureSize shown = source.shownSize();
    const PictureSize fitted = fitInBox(shown.width, shown.height, box.width, box.height);
    if (fitted.width <= 0 || fitted.height <= 0) return {};
    return {madeEven(fitted.width), madeEven(fitted.height)};
}

ConversionResult convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output,
                              int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    ProgressScope progress(sink, 0, 100);
    MovieOutputs outputs;
    outputs.flv = output;
    outputs.flvBox = {boxWidth, boxHeight};
    return convertMovie(source, outputs, stop, progress).flv;
}

}  // namespace core
