/*
 * Runs one reading pass over a source movie for all of its outputs at once. Pass opens a video or
 * audio decoder only when some plan that was not refused encodes that kind, creates a writer for
 * every plan, and marks streams that nothing uses as discarded. It then reads packets in file
 * order: each packet updates the Timeline, is offered to every output for copying, and is decoded
 * once, with the resulting pictures and samples handed to every output. Reading ends on a stop, a
 * read failure or end of input, or once every output has failed; the decoders are then flushed and
 * each output finished, giving one result per plan.
 */
#include "convert/transcoder.h"

#include "ffmpeg/ffmpeg_input.h"
#include "app/media_limits.h"
#include "app/text.h"
#include "convert/output_writer.h"
#include "convert/timeline.h"

#include <algorithm>
#include <memory>

namespace core {

namespace {

// One of the source's streams, decoded once for every output that encodes it.
struct SourceDecoder {
    int stream = -1;
    ffmpeg::CodecContextPtr context;  // opened; null when the stream is not decoded
};

class Pass {
public:
    Pass(MovieSource& source, std::span<const OutputPlan> plans, ProgressScope& progress, const StopFlag* stop)
        : m_source(source), m_plans(plans), m_progress(progress), m_stop(stop),
          m_timeline(source.context.get(), source.frameRate()), m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}

    std::vector<Result<void>> run();

private:
    bool stopRequested() const { return m_stop && m_stop->load(); }
    bool anyPlanEncodes(AVMediaType type) const;
    SourceDecoding openDecoders();
    std::string openVideoDecoder();
    void openAudioDecoder();
    void openOutputs(const SourceDecoding& decoding);
    bool anyOutputLeft() const;
    void discardUnusedStreams();
    void readAll();
    void handlePacket(const AVPacket& packet);
    void decode(SourceDecoder& decoder, const AVPacket* packet);
    void handOver(const SourceDecoder& decoder, AVFrame& frame);
    void noteDecodingFailure(int stream);
    std::vector<Result<void>> finishAll();

    MovieSource& m_source;
    std::span<const OutputPlan> m_plans;
    ProgressScope& m_progress;
    const StopFlag* m_stop;
    Timeline m_timeline;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    SourceDecoder m_video;
    SourceDecoder m_audio;
    std::vector<std::unique_ptr<OutputWriter>> m_outputs;
    int m_decodingFailures = 0;
};

bool Pass::anyPlanEncodes(AVMediaType type) const {
    return std::any_of(m_plans.begin(), m_plans.end(), [type](const OutputPlan& plan) {
        if (plan.refusal) return false;
        if (type == AVMEDIA_TYPE_VIDEO) return plan.video && plan.video->handling == StreamHandling::Encode;
        return plan.audio && plan.audio->handling == StreamHandling::Encode;
    });
}

std::string Pass::openVideoDecoder() {
    const AVStream* stream = m_source.videoStream();
    ffmpeg::CodecContextPtr decoder = ffmpeg::decoderFor(stream);
    // No context yields an empty problem, like success; openDecoders then reports video as not
    // decoded, with no message.
    if (!decoder) return {};
    if (!decoder->codec) {
        return formatMessage("Unsupported codec (id=%d) for input stream #0.%d\n",
                             static_cast<int>(stream->codecpar->codec_id), m_source.video);
    }
    // Frames above the limit are refused before anything is decoded; the
    // decoder refuses any larger frame that turns up later in the stream.
    if (exceedsPixelLimit(decoder->width, decoder->height, kMaxMovieFramePixels)) {
        return formatMessage("Input stream #0.%d is %dx%d, larger than the converter accepts\n", m_source.video,
                             decoder->width, decoder->height);
    }
    decoder->max_pixels = kMaxMovieFramePixels;
    ffmpeg::useDecoderThreads(decoder.get());
    if (avcodec_open2(decoder.get(), decoder->codec, nullptr) < 0) {
        return formatMessage("Error while opening codec for input stream #0.%d\n", m_source.video);
    }
    // Only a fully opened decoder is stored, so a non-null m_video.context means pictures can be
    // decoded.
    m_video = {m_source.video, std::move(decoder)};
    return {};
}

void Pass::openAudioDecoder() {
    ffmpeg::CodecContextPtr decoder = ffmpeg::decoderFor(m_source.audioStream());
    // A sound track without a decoder is left out of the outputs that encode sound.
    if (!decoder || !decoder->codec || avcodec_open2(decoder.get(), decoder->codec, nullptr) < 0) return;
    m_audio = {m_source.audio, std::move(decoder)};
}

SourceDecoding Pass::openDecoders() {
    SourceDecoding decoding;
    // Copied streams need no decoder, so one is opened only when some plan encodes that kind.
    if (m_source.video >= 0 && anyPlanEncodes(AVMEDIA_TYPE_VIDEO)) decoding.videoProblem = openVideoDecoder();
    if (m_source.audio >= 0 && anyPlanEncodes(AVMEDIA_TYPE_AUDIO)) openAudioDecoder();
    decoding.video = m_video.context != nullptr;
    decoding.audio = m_audio.context != nullptr;
    return decoding;
}

void Pass::openOutputs(const SourceDecoding& decoding) {
    for (size_t i = 0; i < m_plans.size(); ++i) {
        // Writers are kept in plan order so finishAll's results line up with the plans by index; a
        // writer whose open() failed stays in the list and reports failed().
        auto output = std::make_unique<OutputWriter>(m_plans[i], static_cast<int>(i), m_source, decoding, m_stop);
        output->open();
        m_outputs.push_back(std::move(output));
    }
}

bool Pass::anyOutputLeft() const {
    return std::any_of(m_outputs.begin(), m_outputs.end(), [](const auto& output) { return !output->failed(); });
}

void Pass::discardUnusedStreams() {
    for (unsigned i = 0; i < m_source.context->nb_streams; ++i) {
        const int stream = static_cast<int>(i);
        // An unused decoder keeps stream -1, which no index here matches.
        const bool decoded = stream == m_video.stream || stream == m_audio.stream;
        const bool copied = std::any_of(m_outputs.begin(), m_outputs.end(),
                                        [stream](const auto& output) { return output->copiesStream(stream); });
        // Packets of unused streams need not even be handed out.
        if (!decoded && !copied) m_source.context->streams[i]->discard = AVDISCARD_ALL;
    }
}

void Pass::noteDecodingFailure(int stream) {
    // Every failure is counted, but only the first can post a notice.
    if (m_decodingFailures++ > 0) return;
    const bool shown = std::any_of(m_plans.begin(), m_plans.end(),
                                   [](const OutputPlan& plan) { return plan.notice == FailureNotice::Shown; });
    // A damaged movie would otherwise raise one message per packet.
    if (shown) {
        m_progress.sink().post(
            job::ConverterNotice{utf8ToUtf16(formatMessage("Error while decoding stream #0.%d", stream))});
    }
}

void Pass::handOver(const SourceDecoder& decoder, AVFrame& frame) {
    // Pictures and samples are told apart by stream; only a picture's pts is replaced, with its
    // time on the line, before the outputs see it.
    const bool picture = decoder.stream == m_video.stream;
    if (picture) frame.pts = m_timeline.pictureTime(frame, m_source.context->streams[decoder.stream]->time_base);
    for (const auto& output : m_outputs) {
        if (picture) {
            output->takePicture(frame);
        } else {
            output->takeSamples(frame);
        }
    }
}

void Pass::decode(SourceDecoder& decoder, const AVPacket* packet) {
    // A packet that fails to decode is skipped; the pictures around it still come.
    if (avcodec_send_packet(decoder.context.get(), packet) < 0 && packet) {
        noteDecodingFailure(decoder.stream);
        return;
    }
    for (;;) {
        const int received = avcodec_receive_frame(decoder.context.get(), m_frame.get());
        // EAGAIN means the decoder wants another packet; EOF comes after the flush.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0) {
            noteDecodingFailure(decoder.stream);
            return;
        }
        handOver(decoder, *m_frame);
        // The same frame receives the next picture, so its buffers are released once every output
        // has been handed it.
        av_frame_unref(m_frame.get());
    }
}

void Pass::handlePacket(const AVPacket& packet) {
    // The timeline sees the packet first, so a jump in it is absorbed before its copy is stamped
    // and before its pictures are timed.
    m_timeline.onPacket(packet);
    for (const auto& output : m_outputs) output->copyPacket(packet, m_timeline);
    if (packet.stream_index == m_video.stream) decode(m_video, &packet);
    if (packet.stream_index == m_audio.stream) decode(m_audio, &packet);
    m_progress.report(m_timeline.readPosition(), m_source.duration());
}

void Pass::readAll() {
    AVPacket* packet = m_packet.get();
    while (!stopRequested() && anyOutputLeft()) {
        // Any read failure, end of file included, ends reading, and the outputs are then finished
        // as at end of input.
        if (av_read_frame(m_source.context.get(), packet) < 0) break;
        // The guard unreferences the packet when the iteration ends, before the next read reuses
        // it.
        const ffmpeg::PacketUnref unref{packet};
        handlePacket(*packet);
    }
}

std::vector<Result<void>> Pass::finishAll() {
    // The pictures and samples the decoders hold back.
    if (m_video.context) decode(m_video, nullptr);
    if (m_audio.context) decode(m_audio, nullptr);
    std::vector<Result<void>> results;
    for (const auto& output : m_outputs) results.push_back(output->finish());
    // Progress is marked complete when at least one output finished successfully.
    if (std::any_of(results.begin(), results.end(), [](const Result<void>& result) { return result.ok(); })) {
        m_progress.complete();
    }
    return results;
}

std::vector<Result<void>> Pass::run() {
    // Without a packet or frame nothing can be read, so every plan gets the same out-of-memory
    // error.
    if (!m_packet || !m_frame) return std::vector<Result<void>>(m_plans.size(), Error::fromErrno(ENOMEM, {}));
    openOutputs(openDecoders());
    discardUnusedStreams();
    readAll();
    // After a stop, whatever failed failed because of it: nothing to tell.
    if (stopRequested()) return std::vector<Result<void>>(m_plans.size(), Error::stopped());
    // Reached only without a stop: the held-back frames are flushed to the outputs, and each
    // output then reports how it ended.
    return finishAll();
}

}  // namespace

std::vector<Result<void>> transcode(MovieSource& source, std::span<const OutputPlan> plans,
                                        ProgressScope& progress, const StopFlag* stop) {
    Pass pass(source, plans, progress, stop);
    return pass.run();
}

}  // namespace core
