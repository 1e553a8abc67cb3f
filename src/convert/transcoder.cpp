#include "convert/transcoder.h"

#include "app/media_limits.h"
#include "app/text.h"
#include "convert/audio_encode_worker.h"
#include "convert/audio_output.h"
#include "convert/codec_setup.h"
#include "convert/muxer.h"
#include "convert/conversion_parameters.h"
#include "convert/video_output.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace core {

namespace {

constexpr int64_t kMicroseconds = 1000000;
constexpr AVRational kMicrosecondBase{1, 1000000};

// A timestamp jump absorbed at the packet read from `position` in the file.
struct OffsetChange {
    int64_t position = 0;
    int64_t offsetBefore = 0;
};

struct InputFileState {
    int firstStream = 0;
    int streamCount = 0;
    bool endReached = false;
    std::vector<OffsetChange> offsetChanges;  // in reading order
};

struct InputStreamState {
    int fileIndex = 0;
    int streamIndex = 0;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    bool discard = true;          // no output stream takes this stream
    bool decodingNeeded = false;
    int64_t pts = 0;              // time of the data being processed, microseconds
    int64_t nextPts = AV_NOPTS_VALUE;
    int64_t framePeriod = 0;      // microseconds, for pictures that come without a duration
};

struct OutputStreamState {
    int fileIndex = 0;
    int streamIndex = 0;
    AVStream* stream = nullptr;
    OutputStreamSetup* setup = nullptr;
    int sourceIndex = -1;  // also the stream whose clock drives the synchronisation
    bool encodingNeeded = false;
    int64_t nextTimestamp = 0; // end of the last packet written, stream time base
    std::unique_ptr<VideoOutput> video;
    std::unique_ptr<AudioEncodeWorker> audio;
};

// Whole seconds of a stream's duration; 0 when the stream does not know it.
int64_t wholeSeconds(int64_t duration, AVRational timeBase) {
    if (duration == AV_NOPTS_VALUE || duration <= 0 || timeBase.den == 0) return 0;
    return duration * timeBase.num / timeBase.den;
}

// What became of one packet (or of the end of input).
struct PacketOutcome {
    bool decoded = true;  // false: the packet failed to decode and is skipped
    StepResult failure;   // abandons the conversion
};

class Transcoder {
public:
    Transcoder(std::vector<OutputFile>& outputs, std::vector<InputFile>& inputs, int scalerFlags, JobSink& sink,
               const StopFlag* stop)
        : m_outputs(outputs), m_inputs(inputs), m_scalerFlags(scalerFlags), m_sink(sink), m_stop(stop),
          m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}

    ConversionResult run();

private:
    // Opening: the stream tables, codecs, start times and headers.
    StepResult prepare();
    void buildInputTable();
    StepResult buildOutputTable();
    StepResult pairStreams();
    StepResult prepareOutputStream(OutputStreamState& output);
    StepResult openEncoders();
    StepResult openDecoders();
    void initialiseTimes();
    StepResult writeHeaders();
    // The packet loop: reads until every input is exhausted or a stop is asked.
    StepResult readAll();
    StepResult readAndProcess(int fileIndex);
    int fileToRead() const;
    void applyTimestampJump(InputStreamState& input, const AVPacket& packet);
    // The file's timestamp offset as it was when the packet at `position` was
    // read: decoder threads hand a picture out a few packets late, when a
    // jump read meanwhile may have moved the offset already.
    int64_t offsetAt(int fileIndex, int64_t position) const;
    // One packet, or the end of input (null) with the encoders flushed.
    PacketOutcome processPacket(int inputIndex, const AVPacket* packet);
    void startClock(InputStreamState& input, const AVPacket* packet);
    PacketOutcome decodeAndEmit(int inputIndex, const AVPacket* packet);
    PacketOutcome emitFrame(int inputIndex, AVFrame* frame);
    void copyThrough(int inputIndex, const AVPacket* packet);
    StepResult flushEncoders(int inputIndex);
    // The end: flushes every decoder's stream and writes the trailers.
    StepResult finish();
    StepResult outputPicture(OutputStreamState& output, const InputStreamState& input, AVFrame* picture);
    void copyPacket(OutputStreamState& output, const InputStreamState& input, const AVPacket& packet);
    void writePacket(OutputStreamState& output, AVPacket* packet, AVRational packetTimeBase);
    PacketWriter writerFor(OutputStreamState& output);
    void reportProgress();
    bool stopRequested() const { return m_stop && m_stop->load(); }

    std::vector<OutputFile>& m_outputs;
    std::vector<InputFile>& m_inputs;
    int m_scalerFlags;
    JobSink& m_sink;
    const StopFlag* m_stop;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    std::vector<InputFileState> m_inputFiles;
    std::vector<InputStreamState> m_inputStreams;
    std::vector<OutputStreamState> m_outputStreams;
    int64_t m_progressDuration = 0;  // whole seconds of the last video input stream
    int m_lastProgress = INT_MIN;
    int m_decodeFailures = 0;
    bool m_writeFailed = false;  // the file is incomplete (disk full, file gone)
};

// Each output stream takes the first unused input stream of its kind, or else
// the last one of its kind again; -1 when there is none.
int sourceFor(const std::vector<InputStreamState>& inputs, AVMediaType type) {
    int last = -1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].stream->codecpar->codec_type != type) continue;
        if (inputs[i].discard) return static_cast<int>(i);
        last = static_cast<int>(i);
    }
    return last;
}

void Transcoder::buildInputTable() {
    for (size_t fileIndex = 0; fileIndex < m_inputs.size(); ++fileIndex) {
        InputFile& input = m_inputs[fileIndex];
        InputFileState file;
        file.firstStream = static_cast<int>(m_inputStreams.size());
        file.streamCount = static_cast<int>(input.context->nb_streams);
        m_inputFiles.push_back(file);
        for (int i = 0; i < file.streamCount; ++i) {
            InputStreamState stream;
            stream.fileIndex = static_cast<int>(fileIndex);
            stream.streamIndex = i;
            stream.stream = input.context->streams[i];
            stream.decoder = input.decoders[static_cast<size_t>(i)].get();
            m_inputStreams.push_back(stream);
        }
    }
}

StepResult Transcoder::buildOutputTable() {
    for (size_t fileIndex = 0; fileIndex < m_outputs.size(); ++fileIndex) {
        OutputFile& output = m_outputs[fileIndex];
        if (output.context->nb_streams == 0) return ConversionFailure{"Output file does not contain any stream"};
        for (unsigned i = 0; i < output.context->nb_streams; ++i) {
            OutputStreamState stream;
            stream.fileIndex = static_cast<int>(fileIndex);
            stream.streamIndex = static_cast<int>(i);
            stream.stream = output.context->streams[i];
            stream.setup = &output.streams[i];
            m_outputStreams.push_back(std::move(stream));
        }
    }
    return kStepDone;
}

StepResult Transcoder::pairStreams() {
    for (OutputStreamState& output : m_outputStreams) {
        const int source = sourceFor(m_inputStreams, output.setup->type);
        if (source < 0) {
            return ConversionFailure{formatMessage("Could not find input stream matching output stream #%d.%d\n",
                                                   output.fileIndex, output.streamIndex)};
        }
        output.sourceIndex = source;
        m_inputStreams[static_cast<size_t>(source)].discard = false;
    }
    // Packets of unused streams need not even be read.
    for (InputStreamState& input : m_inputStreams) {
        if (input.discard) input.stream->discard = AVDISCARD_ALL;
    }
    return kStepDone;
}

StepResult Transcoder::prepareOutputStream(OutputStreamState& output) {
    InputStreamState& input = m_inputStreams[static_cast<size_t>(output.sourceIndex)];
    AVCodecContext* encoder = output.setup->encoder.get();
    AVCodecContext* decoder = input.decoder;

    if (output.setup->copy) {
        AVCodecParameters* parameters = output.stream->codecpar;
        if (avcodec_parameters_copy(parameters, input.stream->codecpar) < 0) return ConversionFailure{};
        // Keep the source's codec tag only where the output format knows it.
        const AVOutputFormat* format = m_outputs[static_cast<size_t>(output.fileIndex)].context->oformat;
        if (format->codec_tag && av_codec_get_id(format->codec_tag, parameters->codec_tag) != parameters->codec_id) {
            parameters->codec_tag = 0;
        }
        const AVRational decoderBase = av_stream_get_codec_timebase(input.stream);
        const AVRational streamBase = input.stream->time_base;
        const bool useDecoderBase = decoderBase.num > 0 && av_q2d(decoderBase) > av_q2d(streamBase) &&
                                    av_q2d(streamBase) < 1.0 / 1000;
        output.stream->time_base = useDecoderBase ? decoderBase : streamBase;
        return kStepDone;
    }

    if (output.setup->type == AVMEDIA_TYPE_AUDIO) {
        encoder->sample_fmt = encoderSampleFormat(encoder->codec, decoder->sample_fmt);
        auto audio = std::make_unique<AudioOutput>(encoder);
        if (!audio->createFifo()) return ConversionFailure{};
        if (auto failure = audio->prepare(decoder)) return failure;
        output.audio = std::make_unique<AudioEncodeWorker>(std::move(audio));
    } else {
        output.video = std::make_unique<VideoOutput>(encoder, m_scalerFlags);
        if (auto failure = output.video->prepare(decoder)) return failure;
        encoder->framerate = av_inv_q(encoder->time_base);
    }
    input.decodingNeeded = true;
    output.encodingNeeded = true;
    return kStepDone;
}

StepResult Transcoder::openEncoders() {
    for (OutputStreamState& output : m_outputStreams) {
        if (!output.encodingNeeded) continue;
        switch (openEncoder(output.setup->encoder.get(), output.stream)) {
            case EncoderOpening::Opened:
                break;
            case EncoderOpening::NoEncoder:
                return ConversionFailure{
                    formatMessage("Unsupported codec for output stream #%d.%d\n", output.fileIndex, output.streamIndex)};
            case EncoderOpening::Failed:
                return ConversionFailure{formatMessage(
                    "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as "
                    "bit_rate, rate, width or height\n",
                    output.fileIndex, output.streamIndex)};
        }
    }
    return kStepDone;
}

StepResult Transcoder::openDecoders() {
    for (InputStreamState& input : m_inputStreams) {
        if (!input.decodingNeeded) continue;
        const AVCodec* codec = avcodec_find_decoder(input.decoder->codec_id);
        if (!codec) {
            return ConversionFailure{formatMessage("Unsupported codec (id=%d) for input stream #%d.%d\n",
                                                   static_cast<int>(input.decoder->codec_id), input.fileIndex,
                                                   input.streamIndex)};
        }
        // Frames above the limit are refused before anything is decoded; the
        // decoder refuses any larger frame that turns up later in the stream.
        if (exceedsPixelLimit(input.decoder->width, input.decoder->height, kMaxMovieFramePixels)) {
            return ConversionFailure{formatMessage("Input stream #%d.%d is %dx%d, larger than the converter accepts\n",
                                                   input.fileIndex, input.streamIndex, input.decoder->width,
                                                   input.decoder->height)};
        }
        input.decoder->max_pixels = kMaxMovieFramePixels;
        if (avcodec_open2(input.decoder, codec, nullptr) < 0) {
            return ConversionFailure{formatMessage("Error while opening codec for input stream #%d.%d\n",
                                                   input.fileIndex, input.streamIndex)};
        }
    }
    return kStepDone;
}

void Transcoder::initialiseTimes() {
    for (InputStreamState& input : m_inputStreams) {
        AVStream* stream = input.stream;
        input.pts = 0;
        input.nextPts = stream->start_time != AV_NOPTS_VALUE
                            ? av_rescale_q(stream->start_time, stream->time_base, kMicrosecondBase)
                            : 0;
        if (m_inputs[static_cast<size_t>(input.fileIndex)].timestampOffset != 0) input.nextPts = AV_NOPTS_VALUE;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            m_progressDuration = wholeSeconds(stream->duration, stream->time_base);
            const AVRational rate =
                av_guess_frame_rate(m_inputs[static_cast<size_t>(input.fileIndex)].context.get(), stream, nullptr);
            if (rate.num > 0 && rate.den > 0) input.framePeriod = kMicroseconds * rate.den / rate.num;
        }
    }
}

StepResult Transcoder::writeHeaders() {
    for (OutputFile& output : m_outputs) {
        if (avformat_write_header(output.context.get(), nullptr) < 0) {
            return ConversionFailure{"Could not write header for output file (incorrect codec parameters ?)"};
        }
    }
    return kStepDone;
}

int Transcoder::fileToRead() const {
    double smallest = 1e100;
    int file = -1;
    for (const OutputStreamState& output : m_outputStreams) {
        const InputStreamState& input = m_inputStreams[static_cast<size_t>(output.sourceIndex)];
        if (m_inputFiles[static_cast<size_t>(input.fileIndex)].endReached) continue;
        const double time =
            output.video ? static_cast<double>(output.video->syncOpts()) * av_q2d(output.setup->encoder->time_base)
                         : static_cast<double>(output.nextTimestamp) * av_q2d(output.stream->time_base);
        if (time < smallest) {
            smallest = time;
            file = input.fileIndex;
        }
    }
    return file;
}

void Transcoder::applyTimestampJump(InputStreamState& input, const AVPacket& packet) {
    if (packet.dts == AV_NOPTS_VALUE || input.nextPts == AV_NOPTS_VALUE) return;
    const int64_t delta = av_rescale_q(packet.dts, input.stream->time_base, kMicrosecondBase) - input.nextPts;
    if (std::llabs(delta) <= static_cast<int64_t>(kTimestampJumpSeconds * kMicroseconds)) return;
    // The file's offset absorbs the jump, so the output runs on without a gap.
    int64_t& offset = m_inputs[static_cast<size_t>(input.fileIndex)].timestampOffset;
    InputFileState& file = m_inputFiles[static_cast<size_t>(input.fileIndex)];
    if (packet.pos >= 0) file.offsetChanges.push_back({packet.pos, offset});
    offset -= delta;
    for (int i = 0; i < file.streamCount; ++i) {
        InputStreamState& sibling = m_inputStreams[static_cast<size_t>(file.firstStream + i)];
        if (sibling.nextPts != AV_NOPTS_VALUE) sibling.nextPts += delta;
    }
}

void Transcoder::writePacket(OutputStreamState& output, AVPacket* packet, AVRational packetTimeBase) {
    const AVRational streamBase = output.stream->time_base;
    if (packet->pts != AV_NOPTS_VALUE) {
        output.nextTimestamp = av_rescale_q(packet->pts, packetTimeBase, streamBase) +
                               std::max<int64_t>(av_rescale_q(packet->duration, packetTimeBase, streamBase), 0);
    }
    AVFormatContext* file = m_outputs[static_cast<size_t>(output.fileIndex)].context.get();
    if (!writeRescaled(file, packet, packetTimeBase, output.streamIndex)) m_writeFailed = true;
}

PacketWriter Transcoder::writerFor(OutputStreamState& output) {
    return [this, &output](AVPacket* packet) { writePacket(output, packet, output.setup->encoder->time_base); };
}

int64_t Transcoder::offsetAt(int fileIndex, int64_t position) const {
    int64_t offset = m_inputs[static_cast<size_t>(fileIndex)].timestampOffset;
    if (position < 0) return offset;
    const std::vector<OffsetChange>& changes = m_inputFiles[static_cast<size_t>(fileIndex)].offsetChanges;
    for (auto change = changes.rbegin(); change != changes.rend() && position < change->position; ++change) {
        offset = change->offsetBefore;
    }
    return offset;
}

StepResult Transcoder::outputPicture(OutputStreamState& output, const InputStreamState& input, AVFrame* picture) {
    const int64_t offset = offsetAt(input.fileIndex, picture->pkt_pos);
    const AVCodecContext* encoder = output.setup->encoder.get();
    const double delta = static_cast<double>(input.pts + offset) / kMicroseconds / av_q2d(encoder->time_base) -
                         static_cast<double>(output.video->syncOpts());
    const bool interlacedCoding = encoder->flags & AV_CODEC_FLAG_INTERLACED_DCT;
    return output.video->emit(picture, framesForDelay(delta), interlacedCoding, writerFor(output));
}

void Transcoder::copyPacket(OutputStreamState& output, const InputStreamState& input, const AVPacket& packet) {
    ffmpeg::PacketPtr copy(av_packet_clone(&packet));
    if (!copy) return;
    const int64_t offset = m_inputs[static_cast<size_t>(input.fileIndex)].timestampOffset;
    const AVRational inputBase = input.stream->time_base;
    const AVRational outputBase = output.stream->time_base;
    const auto shifted = [&](int64_t time) {
        return av_rescale_q(av_rescale_q(time, inputBase, kMicrosecondBase) + offset, kMicrosecondBase, outputBase);
    };
    copy->pts = packet.pts != AV_NOPTS_VALUE ? shifted(packet.pts) : AV_NOPTS_VALUE;
    copy->dts = packet.dts != AV_NOPTS_VALUE ? shifted(packet.dts)
                                             : av_rescale_q(input.pts + offset, kMicrosecondBase, outputBase);
    copy->duration = av_rescale_q(packet.duration, inputBase, outputBase);
    writePacket(output, copy.get(), outputBase);
}

void Transcoder::startClock(InputStreamState& input, const AVPacket* packet) {
    if (packet && packet->dts != AV_NOPTS_VALUE) {
        input.pts = input.nextPts = av_rescale_q(packet->dts, input.stream->time_base, kMicrosecondBase);
    } else if (input.nextPts != AV_NOPTS_VALUE) {
        input.pts = input.nextPts;
    }
}

PacketOutcome Transcoder::processPacket(int inputIndex, const AVPacket* packet) {
    InputStreamState& input = m_inputStreams[static_cast<size_t>(inputIndex)];
    startClock(input, packet);
    if (!input.decodingNeeded) {
        copyThrough(inputIndex, packet);
        return {};
    }
    // The next video packet is due one nominal frame period later, not after
    // the packet's own duration: before a jump in the timestamps that duration
    // spans the jump and would hide it. Counted per packet, since decoder
    // threads hand the pictures out a few packets late.
    if (input.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && input.nextPts != AV_NOPTS_VALUE) {
        input.nextPts += input.framePeriod;
    }
    PacketOutcome outcome = decodeAndEmit(inputIndex, packet);
    if (packet || !outcome.decoded || outcome.failure) return outcome;
    return {true, flushEncoders(inputIndex)};
}

PacketOutcome Transcoder::decodeAndEmit(int inputIndex, const AVPacket* packet) {
    AVCodecContext* decoder = m_inputStreams[static_cast<size_t>(inputIndex)].decoder;
    const int sent = avcodec_send_packet(decoder, packet);
    if (sent < 0 && sent != AVERROR_EOF) return {false, kStepDone};
    for (;;) {
        const int received = avcodec_receive_frame(decoder, m_frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
        if (received < 0) return {false, kStepDone};
        PacketOutcome outcome = emitFrame(inputIndex, m_frame.get());
        av_frame_unref(m_frame.get());
        if (!outcome.decoded || outcome.failure) return outcome;
    }
}

PacketOutcome Transcoder::emitFrame(int inputIndex, AVFrame* frame) {
    InputStreamState& input = m_inputStreams[static_cast<size_t>(inputIndex)];
    const AVMediaType type = input.stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        if (input.nextPts != AV_NOPTS_VALUE) {
            input.pts = input.nextPts;
            if (frame->sample_rate > 0) input.nextPts += kMicroseconds * frame->nb_samples / frame->sample_rate;
        }
    } else if (type == AVMEDIA_TYPE_VIDEO) {
        // Without a time of its own the picture keeps its packet's.
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            input.pts = av_rescale_q(frame->best_effort_timestamp, input.stream->time_base, kMicrosecondBase);
        }
    } else {
        return {false, kStepDone};
    }
    for (OutputStreamState& output : m_outputStreams) {
        if (output.sourceIndex != inputIndex || !output.encodingNeeded) continue;
        StepResult failure =
            output.audio ? output.audio->push(frame, writerFor(output)) : outputPicture(output, input, frame);
        if (failure) return {true, std::move(failure)};
    }
    return {};
}

void Transcoder::copyThrough(int inputIndex, const AVPacket* packet) {
    InputStreamState& input = m_inputStreams[static_cast<size_t>(inputIndex)];
    if (input.nextPts != AV_NOPTS_VALUE) {
        const AVCodecParameters* parameters = input.stream->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            const int64_t perSecond = static_cast<int64_t>(parameters->sample_rate) * parameters->ch_layout.nb_channels;
            if (perSecond > 0) input.nextPts += kMicroseconds * parameters->frame_size / perSecond;
        } else if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            input.nextPts += input.framePeriod;
        }
    }
    if (!packet) return;
    for (OutputStreamState& output : m_outputStreams) {
        if (output.sourceIndex == inputIndex && !output.encodingNeeded) copyPacket(output, input, *packet);
    }
}

StepResult Transcoder::flushEncoders(int inputIndex) {
    for (OutputStreamState& output : m_outputStreams) {
        if (output.sourceIndex != inputIndex || !output.encodingNeeded) continue;
        if (output.video) output.video->flush(writerFor(output));
        if (output.audio) {
            if (StepResult failure = output.audio->finish(writerFor(output))) return failure;
        }
    }
    return kStepDone;
}

void Transcoder::reportProgress() {
    if (m_outputStreams.empty()) return;
    const OutputStreamState& first = m_outputStreams.front();
    const int64_t elapsed = wholeSeconds(first.nextTimestamp, first.stream->time_base);
    const int64_t percent =
        m_progressDuration > 0 ? static_cast<int64_t>(100.0 * static_cast<double>(elapsed) / m_progressDuration) : 0;
    const int value = static_cast<int>(static_cast<uint32_t>(percent));
    // Only changes cross to the receiver; the values are whole percents anyway.
    if (value == m_lastProgress) return;
    m_lastProgress = value;
    m_sink.buildProgress(value);
}

StepResult Transcoder::prepare() {
    if (!m_packet || !m_frame) return ConversionFailure{};
    buildInputTable();
    if (auto failure = buildOutputTable()) return failure;
    if (auto failure = pairStreams()) return failure;
    for (OutputStreamState& output : m_outputStreams) {
        if (auto failure = prepareOutputStream(output)) return failure;
    }
    if (auto failure = openEncoders()) return failure;
    if (auto failure = openDecoders()) return failure;
    initialiseTimes();
    return writeHeaders();
}

StepResult Transcoder::readAndProcess(int fileIndex) {
    InputFileState& file = m_inputFiles[static_cast<size_t>(fileIndex)];
    AVPacket* packet = m_packet.get();
    if (av_read_frame(m_inputs[static_cast<size_t>(fileIndex)].context.get(), packet) < 0) {
        file.endReached = true;
        return kStepDone;
    }
    const ffmpeg::PacketUnref unref{packet};
    if (packet->stream_index >= file.streamCount ||
        m_inputStreams[static_cast<size_t>(file.firstStream + packet->stream_index)].discard) {
        return kStepDone;
    }
    const int inputIndex = file.firstStream + packet->stream_index;
    InputStreamState& input = m_inputStreams[static_cast<size_t>(inputIndex)];
    applyTimestampJump(input, *packet);
    PacketOutcome outcome = processPacket(inputIndex, packet);
    if (outcome.failure) return outcome.failure;
    if (outcome.decoded) {
        reportProgress();
    } else if (m_decodeFailures++ == 0) {
        // A damaged movie would otherwise raise one message per packet.
        m_sink.showMessage(
            utf8ToUtf16(formatMessage("Error while decoding stream #%d.%d\n", input.fileIndex, input.streamIndex)));
    }
    return kStepDone;
}

StepResult Transcoder::readAll() {
    while (!stopRequested()) {
        const int fileIndex = fileToRead();
        if (fileIndex < 0) break;
        if (auto failure = readAndProcess(fileIndex)) return failure;
    }
    return kStepDone;
}

StepResult Transcoder::finish() {
    for (size_t i = 0; i < m_inputStreams.size(); ++i) {
        if (!m_inputStreams[i].decodingNeeded) continue;
        PacketOutcome outcome = processPacket(static_cast<int>(i), nullptr);
        if (outcome.failure) return outcome.failure;
    }
    reportProgress();  // the pictures the decoders held back have been written now
    for (OutputFile& output : m_outputs) {
        if (av_write_trailer(output.context.get()) < 0) m_writeFailed = true;
    }
    // The file is incomplete (disk full, file gone): nothing to add to what the system said.
    if (m_writeFailed) return ConversionFailure{};
    return kStepDone;
}

ConversionResult Transcoder::run() {
    StepResult failure = prepare();
    if (!failure) failure = readAll();
    if (stopRequested()) return ConversionResult::stopped();
    if (!failure) failure = finish();
    if (failure) return ConversionResult::failed(std::move(failure->message));
    return ConversionResult::done();
}

}  // namespace

ConversionResult transcode(std::vector<OutputFile>& outputs, std::vector<InputFile>& inputs, int scalerFlags,
                          JobSink& sink, const StopFlag* stop) {
    Transcoder transcoder(outputs, inputs, scalerFlags, sink, stop);
    return transcoder.run();
}

}  // namespace core
