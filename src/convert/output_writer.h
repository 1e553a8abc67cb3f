#pragma once
// One output file of a pass, made from its plan: the muxer, a video and an
// audio stream each either encoded on an encode worker of its own or copied
// from the source's packets. The pass's reading thread hands it decoded
// pictures and samples and the packets to copy; the output's failure (a
// refused encoder, a full disk) ends only this output.
#include "ffmpeg/ffmpeg_handles.h"
#include "app/job_control.h"
#include "convert/audio_output.h"
#include "convert/codec_setup.h"
#include "convert/conversion_failure.h"
#include "convert/encode_worker.h"
#include "convert/movie_source.h"
#include "convert/muxer.h"
#include "convert/output_plan.h"
#include "convert/timeline.h"
#include "convert/video_output.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {

// Which of the source's streams the pass can decode.
struct SourceDecoding {
    bool video = false;
    bool audio = false;
    std::string videoProblem;  // why the pictures cannot be decoded, when they cannot
};

class OutputWriter {
public:
    // `index` numbers the output in messages ("output stream #index.stream").
    OutputWriter(const OutputPlan& plan, int index, const MovieSource& source, SourceDecoding decoding,
                 const StopFlag* stop);
    // Removes the file unless finish() succeeded; waits for the workers first.
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Makes the streams and encoders and writes the header; a failure here
    // fails the output before anything else is written.
    void open();

    bool failed() const { return m_failure.has_value(); }
    bool takesPictures() const { return !failed() && m_videoWorker != nullptr; }
    bool takesSamples() const { return !failed() && m_audioWorker != nullptr; }
    bool copiesStream(int sourceStream) const;

    // A decoded picture whose pts is its time on the line (microseconds).
    void takePicture(const AVFrame& picture);
    void takeSamples(const AVFrame& samples);
    void copyPacket(const AVPacket& packet, const Timeline& timeline);

    // The end of input: drains the encoders, writes the trailer and says how the output ended.
    Result<void> finish();

private:
    Result<void> openStreams();
    // A new stream and an encoder context for `codec` with the plan's named options.
    Result<void> addEncodedStream(const AVCodec* codec, const std::vector<NamedOption>& options,
                                ffmpeg::CodecContextPtr& encoder, AVStream*& stream);
    Result<void> openVideoEncoder();
    Result<void> openAudioEncoder();
    Result<void> addCopiedStream(int sourceStream);
    Result<void> encoderFailure(EncoderOpening opening, int streamIndex) const;
    // Fails the output when `step` failed (the first failure stays).
    void fail(Result<void> step);
    PacketWriter writerFor(const AVCodecContext* encoder, int streamIndex);
    // The muxer's write failure, if a write failed (an encode worker's thread).
    Result<void> failedWrite() const;

    const OutputPlan& m_plan;
    int m_index;
    const MovieSource& m_source;
    SourceDecoding m_decoding;
    std::optional<Error> m_failure;
    int m_copiedVideo = -1;  // output stream of the copied source video; -1: none
    int m_copiedAudio = -1;
    // Declared in the order they are needed: the workers go first, then
    // what they use, the muxer last (it removes an unfinished file).
    Muxer m_muxer;
    ffmpeg::CodecContextPtr m_videoEncoder;
    ffmpeg::CodecContextPtr m_audioEncoder;
    std::unique_ptr<VideoOutput> m_video;
    std::unique_ptr<AudioOutput> m_audio;
    std::unique_ptr<EncodeWorker> m_videoWorker;
    std::unique_ptr<EncodeWorker> m_audioWorker;
};

}  // namespace core
