/*
 * Builds the output plan for the web MP4. webVideoSize picks the coded size. videoPlan and
 * audioPlan each choose between copying the source stream and the encoder settings for it.
 * webVideoPlan puts these together with the container options in one plan. playsInBrowsersAsItIs
 * opens a movie, makes that plan, and reports whether every stream in it would be copied.
 */
#include "convert/web_video.h"

#include "ffmpeg/ffmpeg_input.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace core {

namespace {

constexpr int kAudioRate = 44100;
constexpr int64_t kAudioBitRate = 128000;
constexpr int kMaxFrameRate = 60;

// A substring test, because one demuxer may carry a comma-separated list of names.
bool isMp4Family(const MovieSource& source) {
    const char* name = source.context->iformat->name;
    return std::strstr(name, "mp4") != nullptr || std::strstr(name, "mov") != nullptr;
}

// An odd side goes down by one, and none goes below 2: 721 gives 720, and 1 gives 2.
int evenDown(int32_t side) { return std::max(2, side - side % 2); }

// H.264 (yuv420p) from MP4 or MOV at its own size and rate: browsers play its packets as they are.
bool videoPlaysAsItIs(const MovieSource& source, PictureSize size) {
    const AVCodecParameters* video = source.videoStream()->codecpar;
    // Copying needs the planned size to equal the coded size, so a source larger than the box, or
    // with an odd side, is encoded again.
    return isMp4Family(source) && video->codec_id == AV_CODEC_ID_H264 && video->format == AV_PIX_FMT_YUV420P &&
           size == source.codedSize() && av_q2d(source.frameRate()) <= kMaxFrameRate;
}

VideoPlan videoPlan(const MovieSource& source, PictureSize box) {
    VideoPlan plan;
    plan.size = webVideoSize(source.codedSize(), box);
    if (videoPlaysAsItIs(source, plan.size)) {
        plan.handling = StreamHandling::Copy;
        return plan;
    }
    plan.encoderName = "libx264";
    plan.frameRate = source.frameRate();
    // A faster source is encoded at 60 a second: 120000/1001 becomes 60/1.
    if (av_q2d(plan.frameRate) > kMaxFrameRate) plan.frameRate = AVRational{kMaxFrameRate, 1};
    plan.pixelFormat = AV_PIX_FMT_YUV420P;
    plan.sampleAspect = AVRational{1, 1};
    plan.rotation = RotationHandling::KeepAsMetadata;
    plan.threads = 0;  // libx264's own threads, one set per core
    plan.options = {{"preset", kWebVideoPreset}, {"crf", "23"}, {"profile", "high"}};
    return plan;
}

AudioPlan audioPlan(const MovieSource& source) {
    AudioPlan plan;
    // AAC in MP4 or MOV is copied whatever its rate and channels; any other audio is encoded.
    if (isMp4Family(source) && source.audioStream()->codecpar->codec_id == AV_CODEC_ID_AAC) {
        plan.handling = StreamHandling::Copy;
        return plan;
    }
    plan.codec = AV_CODEC_ID_AAC;
    plan.sampleRate = kAudioRate;
    // Stereo for two channels or more, mono for one.
    plan.channels = source.audioStream()->codecpar->ch_layout.nb_channels >= 2 ? 2 : 1;
    plan.bitRate = kAudioBitRate;
    return plan;
}

}  // namespace

PictureSize webVideoSize(PictureSize coded, PictureSize box) {
    if (coded.width <= 0 || coded.height <= 0) return {};
    const bool portrait = coded.height > coded.width;
    const int32_t longSide = std::max(box.width, box.height);
    const int32_t shortSide = std::min(box.width, box.height);
    // A box of 1280x720 with a 1080x1920 source: the source is portrait, so the oriented box is
    // 720x1280, and the source, being taller, is fitted within it.
    const PictureSize oriented = portrait ? PictureSize{shortSide, longSide} : PictureSize{longSide, shortSide};
    PictureSize size = coded;
    // Only a side beyond the box shrinks the picture; a smaller source keeps its own size, apart
    // from evening.
    if (coded.width > oriented.width || coded.height > oriented.height) {
        size = fitInBox(coded.width, coded.height, oriented.width, oriented.height);
    }
    return {evenDown(size.width), evenDown(size.height)};
}

OutputPlan webVideoPlan(const MovieSource& source, const std::filesystem::path& output, PictureSize box) {
    OutputPlan plan;
    plan.path = output;
    plan.container = "mp4";
    plan.muxerOptions = {{"movflags", "+faststart"}};
    plan.notice = FailureNotice::Returned;
    // A source without pictures gets a plan with a refusal and no streams.
    if (source.video < 0) {
        plan.refusal = "the movie has no pictures";
        return plan;
    }
    plan.video = videoPlan(source, box);
    if (source.audio >= 0) plan.audio = audioPlan(source);
    return plan;
}

bool playsInBrowsersAsItIs(const std::filesystem::path& movie) {
    ffmpeg::OpenedInput opened = ffmpeg::openInput(movie.string(), nullptr);
    if (opened.status != ffmpeg::InputStatus::Opened) return false;
    const MovieSource source = MovieSource::from(std::move(opened.context));
    if (source.video < 0) return false;
    const OutputPlan plan = webVideoPlan(source, {});
    const bool videoCopied = plan.video && plan.video->handling == StreamHandling::Copy;
    const bool audioCopied = !plan.audio || plan.audio->handling == StreamHandling::Copy;
    return !plan.refusal && videoCopied && audioCopied;
}

}  // namespace core
