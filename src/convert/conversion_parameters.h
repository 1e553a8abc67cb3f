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
};

// Values that are the same for every conversion.
inline constexpr double kTimestampJumpSeconds = 10.0;
inline constexpr int kMaxFiles = 20;

}  // namespace core
