#include "convert/codec_setup.h"

namespace core {

PictureSize lastVideoSize(const AVFormatContext* input) {
    PictureSize size;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) size = {parameters->width, parameters->height};
    }
    return size;
}

EncoderOpening openEncoder(AVCodecContext* encoder, AVStream* stream, ffmpeg::Dictionary* options) {
    const AVCodec* codec = encoder->codec ? encoder->codec : avcodec_find_encoder(encoder->codec_id);
    if (!codec) return EncoderOpening::NoEncoder;
    if (avcodec_open2(encoder, codec, options ? options->address() : nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
        return EncoderOpening::Failed;
    }
    stream->time_base = encoder->time_base;
    return EncoderOpening::Opened;
}

}  // namespace core
