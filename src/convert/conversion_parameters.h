#pragma once
// The values the option handlers fill for one conversion, with their
// defaults. Each job owns its own set, so no job sees what the one before set.
#include <cstdint>  // before the FFmpeg headers, which need its constant macros

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <string>

namespace core {

// A codec chosen with "-vcodec" or "-acodec" (or "copy"), waiting for the
// next output stream of its kind.
struct StreamChoice {
    AVCodecID codecId = AV_CODEC_ID_NONE;
    bool copy = false;
};

// The handlers run in the order of the argument vector, and some of their
// effects last only until the next file or stream is made. All of these
// order rules live here:
//  - "-f" forces the format of the next file opened, input or output;
//    opening either clears it (clearForcedFormats).
//  - "-vcodec" and "-acodec" choose the codec of the next output stream of
//    their kind; making that stream clears the choice (takeStreamChoice). An
//    input opened while a codec is chosen is decoded with that codec.
//  - Opening an input sets the frame size, rate, pixel format, sample rate
//    and channel count from its streams: options before "-i" are overridden
//    by the input, options after it override the input.
struct ConversionParameters {
    AVRational frameRate{25, 1};
    int frameWidth = 0;
    int frameHeight = 0;
    float frameAspect = 0.0F;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int audioSampleRate = 44100;
    int audioChannels = 1;
    AVCodecID videoCodecId = AV_CODEC_ID_NONE;
    AVCodecID audioCodecId = AV_CODEC_ID_NONE;
    bool videoStreamCopy = false;
    bool audioStreamCopy = false;
    const AVInputFormat* forcedInputFormat = nullptr;
    const AVOutputFormat* forcedOutputFormat = nullptr;
    int maxQuantizerDifference = 3;
    std::string rateControlEquation = "tex^qComp";
    std::string motionEstimationMethod = "epzs";
    float muxPreload = 0.5F;
    float muxMaxDelay = 0.7F;
    std::string videoStandard = "ntsc";
    int scalerFlags = 4;  // SWS_BICUBIC

    // The choice for the next output stream of `type` (video or audio), which
    // then no longer applies.
    StreamChoice takeStreamChoice(AVMediaType type) {
        const bool video = type == AVMEDIA_TYPE_VIDEO;
        AVCodecID& codecId = video ? videoCodecId : audioCodecId;
        bool& copy = video ? videoStreamCopy : audioStreamCopy;
        const StreamChoice choice{codecId, copy};
        codecId = AV_CODEC_ID_NONE;
        copy = false;
        return choice;
    }
    void clearForcedFormats() {
        forcedInputFormat = nullptr;
        forcedOutputFormat = nullptr;
    }
};

}  // namespace core
