#include "convert/web_video.h"

#include "app/ffmpeg_input.h"
#include "app/ffmpeg_log.h"
#include "app/media_limits.h"
#include "convert/audio_encode_worker.h"
#include "convert/audio_output.h"
#include "convert/codec_setup.h"
#include "convert/muxer.h"
#include "convert/picture_scaler.h"
#include "convert/video_converter.h"
#include "imaging/fit_in_box.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace core {

namespace {

constexpr int kAudioRate = 44100;
constexpr int64_t kAudioBitRate = 128000;
constexpr int kMaxFrameRate = 60;

// The source streams the web video is made from.
struct WebSource {
    ffmpeg::InputContextPtr input;
    int video = -1;
    int audio = -1;  // -1: no sound
    PictureSize fitted;
    // The source's start, microseconds: the web video starts at 0, as the FLV file does.
    int64_t start = 0;
};

// The source's frame rate, or 25 per second when it cannot be told.
AVRational sourceFrameRate(const WebSource& source) {
    AVFormatContext* input = source.input.get();
    const AVRational rate = av_guess_frame_rate(input, input->streams[source.video], nullptr);
    return rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1};
}

bool isMp4Family(const AVFormatContext* input) {
    return std::strstr(input->iformat->name, "mp4") != nullptr || std::strstr(input->iformat->name, "mov") != nullptr;
}

// H.264 (yuv420p) with AAC or no sound, in MP4 or MOV, at the fitted size:
// browsers play its streams as they are.
bool canRemux(const WebSource& source) {
    const AVCodecParameters* video = source.input->streams[source.video]->codecpar;
    const bool audioFits =
        source.audio < 0 || source.input->streams[source.audio]->codecpar->codec_id == AV_CODEC_ID_AAC;
    return isMp4Family(source.input.get()) && video->codec_id == AV_CODEC_ID_H264 &&
           video->format == AV_PIX_FMT_YUV420P && audioFits && video->width == source.fitted.width &&
           video->height == source.fitted.height && av_q2d(sourceFrameRate(source)) <= kMaxFrameRate;
}

// Keeps a rotation stored in the source for the browser to apply.
void copyRotation(const AVStream* from, AVStream* to) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return;
    if (uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size)) std::memcpy(copy, matrix, size);
}

// Reports whole percents of the source's duration, only when they change.
class ProgressReporter {
public:
    ProgressReporter(JobSink& sink, const WebSource& source)
        : m_sink(sink), m_duration(source.input->duration), m_start(source.start) {}

    void report(const AVPacket& packet, AVRational timeBase) {
        if (m_duration <= 0 || packet.pts == AV_NOPTS_VALUE) return;
        const int64_t elapsed = av_rescale_q(packet.pts, timeBase, AV_TIME_BASE_Q) - m_start;
        const int percent = static_cast<int>(std::clamp<int64_t>(elapsed * 100 / m_duration, 0, 100));
        if (percent == m_last) return;
        m_last = percent;
        m_sink.buildProgress(percent);
    }

    // The file is complete: the bar ends full even when the last packet starts before the end.
    void finished() {
        if (m_last != 100) m_sink.buildProgress(100);
        m_last = 100;
    }

private:
    JobSink& m_sink;
    int64_t m_duration;
    int64_t m_start;
    int m_last = INT_MIN;
};

class WebVideoWriter {
public:
    WebVideoWriter(WebSource& source, const std::filesystem::path& output, JobSink& sink, const StopFlag* stop)
        : m_source(source), m_path(output), m_muxer(output, "mp4", stop), m_progress(sink, source), m_stop(stop),
          m_packet(av_packet_alloc()), m_encoded(av_packet_alloc()), m_frame(av_frame_alloc()) {}

    ConversionResult remux();
    ConversionResult encode();

private:
    bool stopRequested() const { return m_stop && m_stop->load(); }
    bool writeHeader();
    StepResult openVideoEncoder();
    StepResult openAudioEncoder();
    bool decodeVideo(const AVPacket* packet);
    bool encodePicture(AVFrame* picture);
    bool receiveVideoPackets();
    bool decodeAudio(const AVPacket* packet);
    ConversionResult finishEncoding();
    ConversionResult finishFile();
    ConversionResult cannotWrite() const {
        return ConversionResult::failed("cannot write " + m_path.string());
    }
    PacketWriter writerFor(int streamIndex, AVRational timeBase) {
        return [this, streamIndex, timeBase](AVPacket* packet) { m_muxer.write(packet, timeBase, streamIndex); };
    }

    WebSource& m_source;
    std::filesystem::path m_path;
    Muxer m_muxer;
    ProgressReporter m_progress;
    const StopFlag* m_stop;
    ffmpeg::PacketPtr m_packet;   // read from the source
    ffmpeg::PacketPtr m_encoded;  // from the video encoder
    ffmpeg::FramePtr m_frame;

    ffmpeg::CodecContextPtr m_videoDecoder;
    ffmpeg::CodecContextPtr m_videoEncoder;
    std::unique_ptr<PictureScaler> m_scaler;
    AVStream* m_videoOut = nullptr;
    int64_t m_lastPts = AV_NOPTS_VALUE;  // of the last picture sent, encoder time base
    int64_t m_minimumGap = 1;            // between pictures, encoder time base (the frame-rate cap)
    int64_t m_startPts = 0;              // the source's start, encoder time base

    ffmpeg::CodecContextPtr m_audioDecoder;
    ffmpeg::CodecContextPtr m_audioEncoder;
    std::unique_ptr<AudioEncodeWorker> m_audio;
    AVStream* m_audioOut = nullptr;
};

bool WebVideoWriter::writeHeader() {
    ffmpeg::Dictionary options;
    options.set("movflags", "+faststart");
    return m_muxer.writeHeader(options);
}

ConversionResult WebVideoWriter::remux() {
    if (!m_muxer.ok() || !m_packet) return ConversionResult::failed({});
    // Output stream number by source stream number; -1 for streams left out.
    std::vector<int> outputIndex(m_source.input->nb_streams, -1);
    for (const int index : {m_source.video, m_source.audio}) {
        if (index < 0) continue;
        const AVStream* from = m_source.input->streams[index];
        AVStream* to = m_muxer.addStream();
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) return ConversionResult::failed({});
        to->codecpar->codec_tag = 0;  // the MP4 muxer picks its own
        to->time_base = from->time_base;
        copyRotation(from, to);
        outputIndex[static_cast<size_t>(index)] = to->index;
    }
    if (!writeHeader()) return cannotWrite();
    AVPacket* packet = m_packet.get();
    while (!stopRequested()) {
        if (av_read_frame(m_source.input.get(), packet) < 0) break;
        const ffmpeg::PacketUnref unref{packet};
        const int target = outputIndex[static_cast<size_t>(packet->stream_index)];
        if (target < 0) continue;
        const AVRational timeBase = m_source.input->streams[packet->stream_index]->time_base;
        m_progress.report(*packet, timeBase);
        packet->pos = -1;
        m_muxer.write(packet, timeBase, target);
    }
    if (stopRequested()) return ConversionResult::stopped();
    return finishFile();
}

StepResult WebVideoWriter::openVideoEncoder() {
    const AVStream* from = m_source.input->streams[m_source.video];
    m_videoDecoder = ffmpeg::decoderFor(from);
    if (!m_videoDecoder) return ConversionFailure{};
    if (!m_videoDecoder->codec) return ConversionFailure{"no decoder for the movie's pictures"};
    // As in the FLV conversion: huge frames are refused before anything is decoded.
    if (exceedsPixelLimit(m_videoDecoder->width, m_videoDecoder->height, kMaxMovieFramePixels)) {
        return ConversionFailure{"the movie's pictures are larger than the converter accepts"};
    }
    m_videoDecoder->max_pixels = kMaxMovieFramePixels;
    ffmpeg::useDecoderThreads(m_videoDecoder.get());
    if (avcodec_open2(m_videoDecoder.get(), m_videoDecoder->codec, nullptr) < 0) {
        return ConversionFailure{"the movie's picture decoder cannot be opened"};
    }

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) return ConversionFailure{"the H.264 encoder (libx264) is missing"};
    m_videoOut = m_muxer.addStream();
    m_videoEncoder.reset(avcodec_alloc_context3(x264));
    if (!m_videoOut || !m_videoEncoder) return ConversionFailure{};
    AVCodecContext* encoder = m_videoEncoder.get();
    AVRational rate = sourceFrameRate(m_source);
    if (av_q2d(rate) > kMaxFrameRate) rate = AVRational{kMaxFrameRate, 1};
    encoder->width = m_source.fitted.width;
    encoder->height = m_source.fitted.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->framerate = rate;
    encoder->time_base = from->time_base;
    encoder->thread_count = 0;  // libx264's own threads, one set per core
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_minimumGap = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), encoder->time_base) * 9 / 10);
    m_startPts = av_rescale_q(m_source.start, AV_TIME_BASE_Q, encoder->time_base);
    ffmpeg::Dictionary options;
    options.set("preset", kWebVideoPreset);
    options.set("crf", "23");
    options.set("profile", "high");
    if (openEncoder(encoder, m_videoOut, &options) != EncoderOpening::Opened) {
        return ConversionFailure{"the H.264 encoder refused the picture size or settings"};
    }
    copyRotation(from, m_videoOut);
    m_scaler = std::make_unique<PictureScaler>(encoder->width, encoder->height, encoder->pix_fmt, SWS_BICUBIC);
    return kStepDone;
}

StepResult WebVideoWriter::openAudioEncoder() {
    if (m_source.audio < 0) return kStepDone;
    const AVStream* from = m_source.input->streams[m_source.audio];
    m_audioDecoder = ffmpeg::decoderFor(from);
    if (!m_audioDecoder) return ConversionFailure{};
    // A sound track the library has no decoder for is left out: the pictures still play.
    if (!m_audioDecoder->codec) return kStepDone;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return ConversionFailure{"the AAC encoder is missing"};
    m_audioOut = m_muxer.addStream();
    m_audioEncoder.reset(avcodec_alloc_context3(aac));
    if (!m_audioOut || !m_audioEncoder) return ConversionFailure{};
    AVCodecContext* encoder = m_audioEncoder.get();
    av_channel_layout_default(&encoder->ch_layout, from->codecpar->ch_layout.nb_channels >= 2 ? 2 : 1);
    encoder->sample_rate = kAudioRate;
    encoder->sample_fmt = encoderSampleFormat(aac, m_audioDecoder->sample_fmt);
    encoder->bit_rate = kAudioBitRate;
    encoder->time_base = AVRational{1, kAudioRate};
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    auto audio = std::make_unique<AudioOutput>(encoder);
    if (!audio->createFifo()) return ConversionFailure{};
    if (StepResult failure = audio->prepare(m_audioDecoder.get())) return failure;
    if (avcodec_open2(m_audioDecoder.get(), m_audioDecoder->codec, nullptr) < 0) {
        return ConversionFailure{"the movie's sound decoder cannot be opened"};
    }
    if (openEncoder(encoder, m_audioOut) != EncoderOpening::Opened) {
        return ConversionFailure{"the AAC encoder refused the sound settings"};
    }
    m_audio = std::make_unique<AudioEncodeWorker>(std::move(audio));
    return kStepDone;
}

bool WebVideoWriter::receiveVideoPackets() {
    for (;;) {
        const int result = avcodec_receive_packet(m_videoEncoder.get(), m_encoded.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        m_muxer.write(m_encoded.get(), m_videoEncoder->time_base, m_videoOut->index);
    }
}

bool WebVideoWriter::encodePicture(AVFrame* picture) {
    int64_t pts = picture->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
        pts = m_lastPts == AV_NOPTS_VALUE ? 0 : m_lastPts + m_minimumGap;
    } else {
        pts -= m_startPts;
    }
    // Pictures closer than the capped frame rate allows, or out of order, are left out.
    if (m_lastPts != AV_NOPTS_VALUE && pts < m_lastPts + m_minimumGap) return true;
    AVFrame* scaled = m_scaler->convert(picture);
    if (!scaled) return false;
    scaled->pts = pts;
    scaled->pict_type = AV_PICTURE_TYPE_NONE;
    m_lastPts = pts;
    return avcodec_send_frame(m_videoEncoder.get(), scaled) >= 0 && receiveVideoPackets();
}

bool WebVideoWriter::decodeVideo(const AVPacket* packet) {
    // A damaged packet is skipped; the pictures around it still come.
    if (avcodec_send_packet(m_videoDecoder.get(), packet) < 0 && packet) return true;
    for (;;) {
        const int result = avcodec_receive_frame(m_videoDecoder.get(), m_frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return true;
        const bool encoded = encodePicture(m_frame.get());
        av_frame_unref(m_frame.get());
        if (!encoded) return false;
    }
}

bool WebVideoWriter::decodeAudio(const AVPacket* packet) {
    if (avcodec_send_packet(m_audioDecoder.get(), packet) < 0 && packet) return true;
    const PacketWriter write = writerFor(m_audioOut->index, m_audioEncoder->time_base);
    for (;;) {
        const int result = avcodec_receive_frame(m_audioDecoder.get(), m_frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF || result < 0) return true;
        const StepResult failure = m_audio->push(m_frame.get(), write);
        av_frame_unref(m_frame.get());
        if (failure) return false;
    }
}

ConversionResult WebVideoWriter::finishEncoding() {
    if (!decodeVideo(nullptr)) return ConversionResult::failed({});
    if (avcodec_send_frame(m_videoEncoder.get(), nullptr) < 0 || !receiveVideoPackets()) {
        return ConversionResult::failed({});
    }
    if (m_audio) {
        if (!decodeAudio(nullptr)) return ConversionResult::failed({});
        if (m_audio->finish(writerFor(m_audioOut->index, m_audioEncoder->time_base))) {
            return ConversionResult::failed({});
        }
    }
    return finishFile();
}

ConversionResult WebVideoWriter::finishFile() {
    if (!m_muxer.finish()) return cannotWrite();
    m_progress.finished();
    return ConversionResult::done();
}

ConversionResult WebVideoWriter::encode() {
    if (!m_muxer.ok() || !m_packet || !m_encoded || !m_frame) return ConversionResult::failed({});
    if (StepResult failure = openVideoEncoder()) return ConversionResult::failed(failure->message);
    if (StepResult failure = openAudioEncoder()) return ConversionResult::failed(failure->message);
    if (!writeHeader()) return cannotWrite();
    const int audioIndex = m_audio ? m_source.audio : -1;
    for (unsigned i = 0; i < m_source.input->nb_streams; ++i) {
        if (static_cast<int>(i) != m_source.video && static_cast<int>(i) != audioIndex) {
            m_source.input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    AVPacket* packet = m_packet.get();
    while (!stopRequested()) {
        if (av_read_frame(m_source.input.get(), packet) < 0) break;
        const ffmpeg::PacketUnref unref{packet};
        const int index = packet->stream_index;
        if (index != m_source.video && index != audioIndex) continue;
        m_progress.report(*packet, m_source.input->streams[index]->time_base);
        const bool handled = index == m_source.video ? decodeVideo(packet) : decodeAudio(packet);
        if (!handled) return ConversionResult::failed({});
    }
    if (stopRequested()) return ConversionResult::stopped();
    return finishEncoding();
}

ConversionResult convertWebVideo(const std::filesystem::path& source, const std::filesystem::path& output,
                                 int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    WebSource web;
    ffmpeg::OpenedInput opened = ffmpeg::openInput(source.string(), stop);
    if (opened.status != ffmpeg::InputStatus::Opened) {
        return ConversionResult::failed(source.string() + ": not a movie that can be read");
    }
    web.input = std::move(opened.context);
    web.video = ffmpeg::bestStream(web.input.get(), AVMEDIA_TYPE_VIDEO);
    if (web.video < 0) return ConversionResult::failed(source.string() + ": no pictures in it");
    web.audio = ffmpeg::bestStream(web.input.get(), AVMEDIA_TYPE_AUDIO);
    // The FLV file's size: its last video stream fitted into the box, made even.
    const PictureSize coded = lastVideoSize(web.input.get());
    const PictureSize fitted = fitInBox(coded.width, coded.height, boxWidth, boxHeight);
    web.fitted = {madeEven(fitted.width), madeEven(fitted.height)};
    if (web.fitted.width <= 0 || web.fitted.height <= 0) {
        return ConversionResult::failed(source.string() + ": the picture size cannot be read");
    }
    web.start = web.input->start_time != AV_NOPTS_VALUE ? web.input->start_time : 0;

    WebVideoWriter writer(web, output, sink, stop);
    return canRemux(web) ? writer.remux() : writer.encode();
}

}  // namespace

ConversionResult convertToWebVideo(const std::filesystem::path& source, const std::filesystem::path& output,
                                   int32_t boxWidth, int32_t boxHeight, JobSink& sink, const StopFlag* stop) {
    routeFfmpegLog();
    ConversionResult result;
    try {
        result = convertWebVideo(source, output, boxWidth, boxHeight, sink, stop);
    } catch (const std::exception&) {
        result = ConversionResult::failed({});  // memory: the writer has removed its file on the way out
    }
    if (stop && stop->load() && !result.succeeded()) result = ConversionResult::stopped();
    sink.conversionDone();
    return result;
}

}  // namespace core
