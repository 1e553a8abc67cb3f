#pragma once
// Encoder set-up shared by the FLV conversion and the web video.
#include "app/ffmpeg_handles.h"
#include "imaging/fit_in_box.h"

namespace core {

enum class EncoderOpening {
    Opened,
    NoEncoder,  // the library has no encoder for the context's codec
    Failed,     // the encoder refused its parameters
};

// Opens `encoder` (its parameters set, not yet opened) with the library's
// encoder for its codec and `options` (may be null), then gives `stream` the
// encoder's parameters and time base.
EncoderOpening openEncoder(AVCodecContext* encoder, AVStream* stream, ffmpeg::Dictionary* options = nullptr);

// The coded size of the last video stream of `input`, which both conversions
// fit into the box; 0 x 0 without one.
PictureSize lastVideoSize(const AVFormatContext* input);

}  // namespace core
