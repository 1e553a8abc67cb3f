#pragma once
// Encoder set-up shared by every output of a conversion.
#include "ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace core {

enum class EncoderOpening {
    Opened,
    NoEncoder,  // the library has no encoder for the context's codec
    Failed,     // the encoder refused its parameters
};

// Opens `encoder` (its parameters set, not yet opened) with the library's
// encoder for its codec, then gives `stream` the encoder's parameters and
// time base.
EncoderOpening openEncoder(AVCodecContext* encoder, AVStream* stream);

// The encoder's pixel format for pictures wanted as `wanted`: the same one
// when the encoder takes it, else the encoder's first.
AVPixelFormat supportedPixelFormat(const AVCodec* encoder, AVPixelFormat wanted);

// The rate the encoder lists nearest to `wanted` (the earlier one on a tie);
// `wanted` itself when the encoder lists none.
AVRational nearestSupportedRate(const AVCodec* encoder, AVRational wanted);

// Sets each library option by name on `target` or its private options;
// options `target` does not have are left alone (they belong to other encoders).
template <typename Options>
void setNamedOptions(void* target, const Options& options) {
    for (const auto& [name, value] : options) av_opt_set(target, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
}

// Keeps a rotation stored with `from` on `to`, for the player to apply.
void copyRotation(const AVStream* from, AVStream* to);

}  // namespace core
