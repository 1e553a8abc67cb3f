#include "convert/movie_conversion.h"

#include "ffmpeg/ffmpeg_input.h"
#include "ffmpeg/ffmpeg_log.h"
#include "app/text.h"
#include "convert/conversion_session.h"
#include "convert/option_table.h"
#include "convert/transcoder.h"
#include "convert/video_converter.h"

#include <exception>
#include <optional>
#include <vector>

namespace core {

namespace {

// The plans of one pass and the source they are made from, with the FLV
// file's result when its options already failed.
struct PassPlans {
    std::optional<MovieSource> source;
    std::vector<OutputPlan> plans;
    int flv = -1;  // index in `plans`
    int webVideo = -1;
    std::optional<Result<void>> flvFailure;
};

// Parses the FLV conversion's options, which opens the source, and sets the
// plan's size from the source as numbers.
void planFlv(const std::filesystem::path& source, const MovieOutputs& outputs, const StopFlag* stop,
             JobSink& sink, PassPlans& pass) {
    ConversionSession session(sink, stop);
    if (!session.createTemplates()) {
        pass.flvFailure = Error::fromErrno(ENOMEM, {});
        return;
    }
    ConversionJob job;
    // The libraries take the file system's own narrow names, so any file name works.
    job.input = source.string();
    job.output = outputs.flv.string();
    Result<void> parsed = parseOptions(conversionArguments(job), conversionOptions(), session);
    pass.source = std::move(session.source());
    if (parsed && session.plans().empty()) parsed = Error("Must supply at least one output file");
    if (parsed && !pass.source) parsed = Error("Must supply at least one input file");
    if (!parsed) {
        pass.flvFailure = std::move(parsed);
        return;
    }
    OutputPlan plan = std::move(session.plans().front());
    const PictureSize size = flvSize(*pass.source, outputs.flvBox);
    // What the size option says of a size it cannot take.
    if (size.width <= 0 || size.height <= 0) plan.refusal = "Incorrect frame size";
    if (plan.video) plan.video->size = size;
    pass.flv = static_cast<int>(pass.plans.size());
    pass.plans.push_back(std::move(plan));
}

PassPlans planPass(const std::filesystem::path& source, const MovieOutputs& outputs, const StopFlag* stop,
                   JobSink& sink) {
    PassPlans pass;
    if (!outputs.flv.empty()) planFlv(source, outputs, stop, sink, pass);
    if (outputs.webVideo.empty()) return pass;
    if (!pass.source && outputs.flv.empty()) {
        ffmpeg::OpenedInput opened = ffmpeg::openInput(source.string(), stop);
        if (opened.status == ffmpeg::InputStatus::Opened) pass.source = MovieSource::from(std::move(opened.context));
    }
    if (!pass.source) return pass;
    pass.webVideo = static_cast<int>(pass.plans.size());
    pass.plans.push_back(webVideoPlan(*pass.source, outputs.webVideo, outputs.webVideoBox));
    return pass;
}

MovieResults runPass(const std::filesystem::path& source, const MovieOutputs& outputs, const StopFlag* stop,
                     ProgressScope& progress) {
    PassPlans pass = planPass(source, outputs, stop, progress.sink());
    MovieResults results;
    if (pass.flvFailure) results.flv = *pass.flvFailure;
    if (!outputs.webVideo.empty() && !pass.source) {
        results.webVideo = Error(source.string() + ": not a movie that can be read");
    }
    if (!pass.source || pass.plans.empty()) return results;
    const std::vector<Result<void>> made = transcode(*pass.source, pass.plans, progress, stop);
    if (pass.flv >= 0) results.flv = made[static_cast<size_t>(pass.flv)];
    if (pass.webVideo >= 0) results.webVideo = made[static_cast<size_t>(pass.webVideo)];
    return results;
}

}  // namespace

MovieResults convertMovie(const std::filesystem::path& source, const MovieOutputs& outputs, const StopFlag* stop,
                          ProgressScope& progress) {
    routeFfmpegLog();
    MovieResults results;
    try {
        results = runPass(source, outputs, stop, progress);
    } catch (const std::exception&) {
        // Out of memory on this worker: every output has removed its file on the way out.
    }
    if (stop && stop->load()) {
        // After a stop, whatever failed failed because of it: nothing to tell.
        if (!results.flv) results.flv = Error::stopped();
        if (!results.webVideo) results.webVideo = Error::stopped();
    }
    progress.sink().post(job::ConversionDone{});
    return results;
}

namespace {

// A pass that makes some of a movie's outputs, reporting over the whole bar.
MovieResults convertAlone(const std::filesystem::path& source, const MovieOutputs& outputs, JobSink& sink,
                          const StopFlag* stop) {
    ProgressScope progress(sink, 0, 100);
    return convertMovie(source, outputs, stop, progress);
}

}  // namespace

Result<void> convertToFlv(const std::filesystem::path& source, const std::filesystem::path& output,
                              int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    return convertAlone(source, {.flv = output, .flvBox = {boxWidth, boxHeight}, .webVideo = {}, .webVideoBox = {}},
                        sink, stop)
        .flv;
}

Result<void> convertToWebVideo(const std::filesystem::path& source, const std::filesystem::path& output,
                                   int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    return convertAlone(source, {.flv = {}, .flvBox = {}, .webVideo = output, .webVideoBox = {boxWidth, boxHeight}},
                        sink, stop)
        .webVideo;
}

}  // namespace core
