/*
 * Opens movie files for reading with a stop-aware interrupt callback and a local-file protocol
 * limit. It also finds the best stream of a type and a decoder context for it. openInput accepts a
 * prepared context and options, so that the converter can set them before the open; the second
 * overload only adds a stop flag.
 */
#include "ffmpeg/ffmpeg_input.h"

#include "app/file_io.h"

namespace core::ffmpeg {

namespace {

// opaque is the StopFlag given to interruptOn; a nonzero return makes the library abort its
// blocking call.
int stopRequestedCallback(void* opaque) { return static_cast<const StopFlag*>(opaque)->load() ? 1 : 0; }

int neverStopCallback(void*) { return 0; }

}  // namespace

AVIOInterruptCB interruptOn(const StopFlag* stop) {
    if (!stop) return AVIOInterruptCB{neverStopCallback, nullptr};
    // The const is cast away only to fit the void* field; the callback only reads the flag.
    return AVIOInterruptCB{stopRequestedCallback, const_cast<StopFlag*>(stop)};
}

OpenedInput openInput(const std::string& path, InputRequest request) {
    OpenedInput opened;
    // Only regular files, like a failed open otherwise: a pipe would block in
    // open() for good, and a device would never end.
    if (!isRegularFile(path)) return opened;
    InputContextPtr context = std::move(request.context);
    if (!context) context.reset(avformat_alloc_context());
    if (!context) return opened;
    context->interrupt_callback = interruptOn(request.stop);
    Dictionary localOptions;
    // The whitelist is added to the caller's dictionary when one is given, so it holds together
    // with the caller's own options.
    Dictionary& options = request.options ? *request.options : localOptions;
    allowLocalFilesOnly(options);
    // The library frees the context itself when opening fails.
    AVFormatContext* raw = context.release();
    if (avformat_open_input(&raw, path.c_str(), request.forcedFormat, options.address()) < 0) return opened;
    opened.context.reset(raw);
    // A failed probe still hands back the opened context, marked NoStreamInfo.
    opened.status = avformat_find_stream_info(raw, nullptr) < 0 ? InputStatus::NoStreamInfo : InputStatus::Opened;
    return opened;
}

OpenedInput openInput(const std::string& path, const StopFlag* stop) {
    InputRequest request;
    request.stop = stop;
    return openInput(path, std::move(request));
}

int bestStream(AVFormatContext* context, AVMediaType type, const AVCodec** decoder) {
    const AVCodec* found = nullptr;
    const int index = av_find_best_stream(context, type, -1, -1, &found, 0);
    if (decoder) *decoder = found;
    // Every negative index, whether no stream or no decoder, becomes -1.
    return index < 0 ? -1 : index;
}

CodecContextPtr decoderFor(const AVStream* stream) {
    CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id)));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return nullptr;
    decoder->pkt_timebase = stream->time_base;
    return decoder;
}

void useDecoderThreads(AVCodecContext* decoder) {
    decoder->thread_count = 0;  // one per core
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

}  // namespace core::ffmpeg
