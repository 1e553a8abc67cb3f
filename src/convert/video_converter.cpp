/*
 * Builds the FLV conversion's argument vector from a job, and works out the FLV picture size by
 * fitting the source's shown size into a box and making each side even.
 */
#include "convert/video_converter.h"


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
    // Any non-positive fitted side gives 0 x 0 as a whole, so no size comes out with one side zero
    // and the other evened.
    if (fitted.width <= 0 || fitted.height <= 0) return {};
    return {madeEven(fitted.width), madeEven(fitted.height)};
}

}  // namespace core
