#pragma once
// Opening a movie for reading, shared by the still grabber and both
// converters: local files only, blocking reads that give up once the job's
// stop flag is set, and the stream information probed.
#include "ffmpeg/ffmpeg_handles.h"
#include "app/job_control.h"

#include <string>

namespace core::ffmpeg {

// An interrupt callback that makes the library's blocking reads and writes
// give up once `stop` becomes true; one that never interrupts for null.
AVIOInterruptCB interruptOn(const StopFlag* stop);

enum class InputStatus {
    Opened,        // opened and its streams probed
    CannotOpen,    // not a readable movie (or a stop came first)
    NoStreamInfo,  // opened, but its streams could not be probed
};

struct OpenedInput {
    InputStatus status = InputStatus::CannotOpen;
    InputContextPtr context;  // set unless CannotOpen
};

struct InputRequest {
    const StopFlag* stop = nullptr;
    const AVInputFormat* forcedFormat = nullptr;
    // Demuxer options besides the protocol list; may be null. Prepared on
    // `context` when given (the converter sets codec choices there first).
    Dictionary* options = nullptr;
    InputContextPtr context;
};

// Opens `path` (the file system's own narrow name) and probes its streams.
OpenedInput openInput(const std::string& path, InputRequest request);
OpenedInput openInput(const std::string& path, const StopFlag* stop);

// The video (or audio) stream that the library rates best, or -1; `decoder`
// receives its decoder when there is one.
int bestStream(AVFormatContext* context, AVMediaType type, const AVCodec** decoder = nullptr);

// A context for decoding `stream`, with the stream's parameters, not yet
// opened; its codec is null when the library has no decoder for the stream.
// Null only when memory ran out.
CodecContextPtr decoderFor(const AVStream* stream);

// Lets a decoder use frame and slice threads, one per core: the output is the
// same, only faster. Set before the decoder is opened.
void useDecoderThreads(AVCodecContext* decoder);

}  // namespace core::ffmpeg
