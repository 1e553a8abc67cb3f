/*
 * Carries out one OutputPlan against the shared source. open builds the streams and writes the
 * header; the driver then feeds decoded pictures and samples, or the source's packets for copied
 * streams; finish drains the workers and closes the file. Each encoded stream gets an EncodeWorker
 * whose job encodes a frame and hands the packets to the muxer through writerFor. Copied streams
 * are written directly from copyPacket. The first failure is kept in m_failure and drops both
 * workers, and the muxer removes the unfinished file when the writer goes.
 */
#include "convert/output_writer.h"

#include "convert/codec_setup.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace core {

namespace {

const AVCodec* findEncoder(AVCodecID codec, const std::string& name) {
    // An encoder named in the plan wins over the codec id; the id is used only when no name is
    // given.
    return name.empty() ? avcodec_find_encoder(codec) : avcodec_find_encoder_by_name(name.c_str());
}

}  // namespace

OutputWriter::OutputWriter(const OutputPlan& plan, int index, const MovieSource& source, SourceDecoding decoding,
                           const StopFlag* stop)
    : m_plan(plan), m_index(index), m_source(source), m_decoding(decoding), m_muxer(plan.path, plan.container, stop) {}

OutputWriter::~OutputWriter() {
    // The workers still use the encoders and the muxer.
    m_videoWorker.reset();
    m_audioWorker.reset();
}

void OutputWriter::fail(Result<void> step) {
    // Success, and every failure after the first, are ignored, so the reason reported is the one
    // that stopped the output.
    if (step || m_failure) return;
    m_failure = step.error();
    // Abandon the work in hand; the muxer removes the file when the output goes.
    m_videoWorker.reset();
    m_audioWorker.reset();
}

PacketWriter OutputWriter::writerFor(const AVCodecContext* encoder, int streamIndex) {
    // A failed write is taken up by the encode stage (failedWrite) after its frame.
    return [this, encoder, streamIndex](AVPacket* packet) {
        (void)m_muxer.write(packet, encoder->time_base, streamIndex);
    };
}

Result<void> OutputWriter::failedWrite() const {
    if (auto failure = m_muxer.writeFailure()) return *failure;
    return succeeded();
}

Result<void> OutputWriter::encoderFailure(EncoderOpening opening, int streamIndex) const {
    if (opening == EncoderOpening::NoEncoder) {
        return Error(formatMessage("Unsupported codec for output stream #%d.%d\n", m_index, streamIndex));
    }
    return Error(formatMessage(
        "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as bit_rate, rate, "
        "width or height\n",
        m_index, streamIndex));
}

Result<void> OutputWriter::addEncodedStream(const AVCodec* codec, const std::vector<NamedOption>& options,
                                          ffmpeg::CodecContextPtr& encoder, AVStream*& stream) {
    stream = m_muxer.addStream();
    if (!stream) return Error("Could not alloc stream");
    // The stream is added before the codec is checked, so the error can name its index.
    if (!codec) return encoderFailure(EncoderOpening::NoEncoder, stream->index);
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) return Error::fromErrno(ENOMEM, {});
    setNamedOptions(encoder.get(), options);
    // 0 is the library's normal compliance level.
    encoder->strict_std_compliance = 0;
    // A format that wants codec headers stored once in the container needs the encoder to emit
    // them as global extradata.
    if (m_muxer.context()->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return succeeded();
}

Result<void> OutputWriter::openVideoEncoder() {
    const VideoPlan& plan = *m_plan.video;
    const AVStream* from = m_source.videoStream();
    const AVCodec* codec = findEncoder(plan.codec, plan.encoderName);
    AVStream* stream = nullptr;
    if (Result<void> step = addEncodedStream(codec, plan.options, m_videoEncoder, stream); !step) return step;
    AVCodecContext* encoder = m_videoEncoder.get();
    encoder->width = plan.size.width;
    encoder->height = plan.size.height;
    // One tick per picture at the nearest rate the codec supports: if it takes 25 per second, the
    // time base is 1/25 and framerate is 25/1.
    encoder->time_base = av_inv_q(nearestSupportedRate(codec, plan.frameRate));
    encoder->framerate = av_inv_q(encoder->time_base);
    encoder->sample_aspect_ratio = plan.sampleAspect;
    stream->sample_aspect_ratio = plan.sampleAspect;
    const auto sourceFormat = static_cast<AVPixelFormat>(from->codecpar->format);
    // The plan's pixel format is asked for when it is set, otherwise the source's, and
    // supportedPixelFormat settles it for this codec.
    encoder->pix_fmt = supportedPixelFormat(codec, plan.pixelFormat != AV_PIX_FMT_NONE ? plan.pixelFormat : sourceFormat);
    if (plan.bitRate > 0) encoder->bit_rate = plan.bitRate;
    if (plan.maxQuantizerDifference > 0) encoder->max_qdiff = plan.maxQuantizerDifference;
    // An unset initial occupancy becomes three quarters of the buffer: a 1000000-bit buffer starts
    // 750000 full, and with no buffer size it stays 0.
    if (encoder->rc_initial_buffer_occupancy == 0) encoder->rc_initial_buffer_occupancy = encoder->rc_buffer_size * 3 / 4;
    encoder->thread_count = plan.threads;
    const EncoderOpening opening = openEncoder(encoder, stream);
    if (opening != EncoderOpening::Opened) return encoderFailure(opening, stream->index);

    const bool turn = plan.rotation == RotationHandling::TurnPictures;
    // When the pictures stay as coded, the source's rotation goes to the stream through
    // copyRotation; when they are turned, VideoOutput is given the source's angle instead.
    if (!turn) copyRotation(from, stream);
    m_video = std::make_unique<VideoOutput>(encoder, plan.scalerFlags, turn ? m_source.rotation() : 0,
                                            writerFor(encoder, stream->index));
    // The scaling path is prepared from the source's coded size and pixel format, not the plan's.
    if (Result<void> step = m_video->prepare(from->codecpar->width, from->codecpar->height, sourceFormat); !step) {
        return step;
    }
    // A null frame marks the end of input and flushes the encoder. After each frame, a write the
    // muxer already failed is returned, because writerFor's writes drop their results.
    m_videoWorker = std::make_unique<EncodeWorker>([this, video = m_video.get()](AVFrame* picture) {
        const Result<void> encoded = picture ? video->take(picture, picture->pts) : video->flush();
        return encoded ? failedWrite() : encoded;
    });
    return succeeded();
}

Result<void> OutputWriter::openAudioEncoder() {
    const AudioPlan& plan = *m_plan.audio;
    const AVStream* from = m_source.audioStream();
    const AVCodec* codec = avcodec_find_encoder(plan.codec);
    AVStream* stream = nullptr;
    if (Result<void> step = addEncodedStream(codec, plan.options, m_audioEncoder, stream); !step) return step;
    AVCodecContext* encoder = m_audioEncoder.get();
    // The default layout for the plan's channel count replaces the context's initial layout; the
    // time base is one tick per sample, 1/44100 for the default rate.
    av_channel_layout_uninit(&encoder->ch_layout);
    av_channel_layout_default(&encoder->ch_layout, plan.channels);
    encoder->sample_rate = plan.sampleRate;
    encoder->time_base = AVRational{1, plan.sampleRate};
    encoder->sample_fmt = encoderSampleFormat(codec, static_cast<AVSampleFormat>(from->codecpar->format));
    if (plan.bitRate > 0) encoder->bit_rate = plan.bitRate;
    encoder->thread_count = 1;
    m_audio = std::make_unique<AudioOutput>(encoder);
    // A FIFO that cannot be made is reported as out of memory.
    if (!m_audio->createFifo()) return Error::fromErrno(ENOMEM, {});
    if (Result<void> step = m_audio->prepare(from->codecpar); !step) return step;
    const EncoderOpening opening = openEncoder(encoder, stream);
    if (opening != EncoderOpening::Opened) return encoderFailure(opening, stream->index);
    // The packet writer is made once and captured by value, so every push and the final flush
    // share it.
    m_audioWorker = std::make_unique<EncodeWorker>(
        [this, audio = m_audio.get(), write = writerFor(encoder, stream->index)](AVFrame* samples) -> Result<void> {
            if (!samples) {
                // At the end of input the buffered samples are flushed; what is reported is only
                // whether a write failed.
                audio->flush(write);
                return failedWrite();
            }
            const Result<void> encoded = audio->push(samples, write);
            return encoded ? failedWrite() : encoded;
        });
    return succeeded();
}

Result<void> OutputWriter::addCopiedStream(int sourceStream) {
    const AVStream* from = m_source.context->streams[sourceStream];
    AVStream* stream = m_muxer.addStream();
    if (!stream) return Error("Could not alloc stream");
    // Any failure to copy the parameters is reported as out of memory.
    if (avcodec_parameters_copy(stream->codecpar, from->codecpar) < 0) return Error::fromErrno(ENOMEM, {});
    // Keep the source's codec tag only where the output format knows it.
    const AVOutputFormat* format = m_muxer.context()->oformat;
    // The tag is cleared when the format has no tag table, or when its table maps that tag to
    // another codec.
    if (!format->codec_tag || av_codec_get_id(format->codec_tag, stream->codecpar->codec_tag) != stream->codecpar->codec_id) {
        stream->codecpar->codec_tag = 0;
    }
    // copyPacket writes in the source's time base, so the stream starts with the same one.
    stream->time_base = from->time_base;
    stream->sample_aspect_ratio = from->sample_aspect_ratio;
    copyRotation(from, stream);
    (sourceStream == m_source.video ? m_copiedVideo : m_copiedAudio) = stream->index;
    return succeeded();
}

Result<void> OutputWriter::openStreams() {
    if (m_plan.refusal) return Error(*m_plan.refusal);
    if (!m_muxer.ok()) {
        return Error(formatMessage("Unable for find a suitable output format for '%s'", m_plan.path.c_str()));
    }
    // A plan asking for video from a source without pictures simply gets none. Encoding video
    // needs the decoder, while copying does not.
    const bool video = m_plan.video && m_source.video >= 0;
    const bool copyVideo = video && m_plan.video->handling == StreamHandling::Copy;
    if (video && !copyVideo && !m_decoding.video) return Error(m_decoding.videoProblem);
    // A sound track that cannot be decoded is left out: the pictures still play.
    const bool audio = m_plan.audio && m_source.audio >= 0;
    const bool copyAudio = audio && m_plan.audio->handling == StreamHandling::Copy;
    const bool encodeAudio = audio && !copyAudio && m_decoding.audio;
    // At least one stream must be copied or encoded: a plan without video whose sound track cannot
    // be decoded fails here.
    if (!video && !copyAudio && !encodeAudio) return Error("Output file does not contain any stream");
    if (video) {
        // Video is added first, so it gets stream index 0 and audio gets 1 when both exist.
        if (Result<void> step = copyVideo ? addCopiedStream(m_source.video) : openVideoEncoder(); !step) return step;
    }
    if (copyAudio) return addCopiedStream(m_source.audio);
    if (encodeAudio) return openAudioEncoder();
    return succeeded();
}

void OutputWriter::open() {
    Result<void> failure = openStreams();
    // The header is written only when every stream was set up, with the plan's delay, muxer
    // options and preload applied first.
    if (failure) {
        AVFormatContext* context = m_muxer.context();
        if (m_plan.muxMaxDelay >= 0) context->max_delay = static_cast<int>(m_plan.muxMaxDelay);
        ffmpeg::Dictionary options;
        for (const auto& [name, value] : m_plan.muxerOptions) options.set(name.c_str(), value);
        // Only some muxers have it; the others leave it in the dictionary.
        if (m_plan.muxPreload > 0) options.set("preload", std::to_string(m_plan.muxPreload));
        failure = m_muxer.writeHeader(options);
    }
    fail(std::move(failure));
}

bool OutputWriter::copiesStream(int sourceStream) const {
    // A failed output copies nothing, and a negative index never matches.
    if (failed() || sourceStream < 0) return false;
    return (sourceStream == m_source.video && m_copiedVideo >= 0) ||
           (sourceStream == m_source.audio && m_copiedAudio >= 0);
}

void OutputWriter::takePicture(const AVFrame& picture) {
    if (takesPictures()) fail(m_videoWorker->push(&picture));
}

void OutputWriter::takeSamples(const AVFrame& samples) {
    if (takesSamples()) fail(m_audioWorker->push(&samples));
}

void OutputWriter::copyPacket(const AVPacket& packet, const Timeline& timeline) {
    if (!copiesStream(packet.stream_index)) return;
    // The source packet stays with the driver for the other outputs, so a clone is written; a
    // clone that cannot be made is skipped without failing.
    ffmpeg::PacketPtr copy(av_packet_clone(&packet));
    if (!copy) return;
    const AVRational timeBase = m_source.context->streams[packet.stream_index]->time_base;
    // Times are moved onto the output's time line in the source's time base, and write then
    // rescales them to the stream's. pos -1 leaves the byte position unknown in the new file.
    copy->pts = timeline.packetTime(packet.pts, timeBase);
    copy->dts = timeline.packetTime(packet.dts, timeBase);
    copy->pos = -1;
    const int target = packet.stream_index == m_source.video ? m_copiedVideo : m_copiedAudio;
    fail(m_muxer.write(copy.get(), timeBase, target));
}

Result<void> OutputWriter::finish() {
    // Video is finished before audio, each only if nothing failed before; a failure skips the
    // muxer's finish, so its file is removed.
    if (!failed() && m_videoWorker) fail(m_videoWorker->finish());
    if (!failed() && m_audioWorker) fail(m_audioWorker->finish());
    // The file is incomplete (disk full, file gone): nothing to add to what the system said.
    if (!failed()) fail(m_muxer.finish());
    if (failed()) return *m_failure;
    return succeeded();
}

}  // namespace core
