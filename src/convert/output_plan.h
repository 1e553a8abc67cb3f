#pragma once
// What one output file of a conversion is to be, as plain typed values: the
// FLV file's options are parsed into a plan once, at the edge, and the web
// video is a plan of the same type. The driver (transcoder) makes every
// output of a pass from its plan and feeds all of them from one decode.
#include "imaging/fit_in_box.h"

#include <cstdint>  // before the FFmpeg headers, which need its constant macros

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

// A library option given by its name, for options the plan has no field of
// its own for (the encoder's preset, a generic option from the command line).
using NamedOption = std::pair<std::string, std::string>;

enum class StreamHandling {
    Encode,  // decoded once for the whole pass, then encoded for this output
    Copy,    // the source's packets are written unchanged
};

// How the output carries a rotation stored with the source (its display matrix).
enum class RotationHandling {
    TurnPictures,     // the pictures are turned and the size fitted after turning (the container has no rotation field)
    KeepAsMetadata,   // the pictures stay as coded and the rotation is written for the player to apply
};

struct VideoPlan {
    StreamHandling handling = StreamHandling::Encode;
    AVCodecID codec = AV_CODEC_ID_NONE;  // used when `encoderName` is empty
    std::string encoderName;             // a particular encoder of the library ("libx264")
    PictureSize size;                    // of the coded output pictures, after any turn
    // The constant output rate. Every output keeps its rate by the one rule of
    // the time line (timeline.h): pictures are dropped or repeated.
    AVRational frameRate{25, 1};
    int64_t bitRate = 0;                         // bits per second; 0 leaves it to the encoder's options
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE; // none: the encoder's first, unless it takes the source's
    AVRational sampleAspect{0, 1};               // 0/1: unknown
    RotationHandling rotation = RotationHandling::KeepAsMetadata;
    int scalerFlags = 4;                         // libswscale's: 4 is bicubic
    int threads = 1;                             // encoder threads; 0 lets the encoder choose
    int maxQuantizerDifference = 0;              // 0: the encoder's default
    std::vector<NamedOption> options;            // set on the encoder before it opens
};

struct AudioPlan {
    StreamHandling handling = StreamHandling::Encode;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 44100;
    int channels = 1;
    int64_t bitRate = 0;
    std::vector<NamedOption> options;
};

// Whether the output's failures are told to the user in a message box (the
// FLV conversion always did), or only returned for the caller to decide.
enum class FailureNotice { Shown, Returned };

struct OutputPlan {
    std::filesystem::path path;
    std::string container;               // the library's muxer name: "flv", "mp4"
    std::optional<VideoPlan> video;      // no video stream when empty
    std::optional<AudioPlan> audio;      // no audio stream when empty
    std::vector<NamedOption> muxerOptions;
    int64_t muxPreload = 0;              // microseconds; 0: the muxer's default
    int64_t muxMaxDelay = -1;            // microseconds; -1: the muxer's default
    FailureNotice notice = FailureNotice::Returned;
    // Set when the plan cannot be carried out; the output then fails with
    // this message before anything is written.
    std::optional<std::string> refusal;
};

}  // namespace core
