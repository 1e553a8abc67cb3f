/*
 * Helpers that open an encoder, fit a requested pixel format and frame rate to what an encoder
 * lists, and copy a display matrix from one stream to another.
 */
#include "convert/codec_setup.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace core {

EncoderOpening openEncoder(AVCodecContext* encoder, AVStream* stream) {
    // A context already tied to a codec keeps it; otherwise the library's encoder for the
    // context's id is used.
    const AVCodec* codec = encoder->codec ? encoder->codec : avcodec_find_encoder(encoder->codec_id);
    if (!codec) return EncoderOpening::NoEncoder;
    if (avcodec_open2(encoder, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
        return EncoderOpening::Failed;
    }
    // Copied after opening, so the stream gets the time base the opened encoder ended with.
    stream->time_base = encoder->time_base;
    return EncoderOpening::Opened;
}

AVPixelFormat supportedPixelFormat(const AVCodec* encoder, AVPixelFormat wanted) {
    if (!encoder || !encoder->pix_fmts) return wanted;
    for (const AVPixelFormat* format = encoder->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == wanted) return wanted;
    }
    return encoder->pix_fmts[0];
}

AVRational nearestSupportedRate(const AVCodec* encoder, AVRational wanted) {
    if (!encoder || !encoder->supported_framerates) return wanted;
    AVRational best = wanted;
    // Larger than any real difference, so the first listed rate is always taken; the strict
    // comparison keeps the earlier rate on a tie.
    double bestError = std::numeric_limits<int>::max();
    // The list ends with a 0/0 entry.
    for (const AVRational* rate = encoder->supported_framerates; rate->num || rate->den; ++rate) {
        const double error = std::fabs(av_q2d(*rate) - av_q2d(wanted));
        if (error < bestError) {
            bestError = error;
            best = *rate;
        }
    }
    return best;
}

void copyRotation(const AVStream* from, AVStream* to) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit values; shorter side data is not copied.
    if (!matrix || size < 9 * sizeof(int32_t)) return;
    // When the side data cannot be allocated, the rotation is left out without an error.
    if (uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size)) std::memcpy(copy, matrix, size);
}

}  // namespace core
