#include "convert/video_output.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace core {

int64_t framesForDelay(double delta) {
    if (delta < -1.1) return 0;
    if (delta > 1.1) return static_cast<int64_t>(std::ceil(static_cast<float>(delta)));
    return 1;
}

VideoOutput::VideoOutput(AVCodecContext* encoder, int scalerFlags)
    : m_encoder(encoder), m_scalerFlags(scalerFlags), m_packet(av_packet_alloc()) {}

StepResult VideoOutput::prepare(const AVCodecContext* decoder) {
    const bool resampleNeeded = m_encoder->width != decoder->width || m_encoder->height != decoder->height ||
                       m_encoder->pix_fmt != decoder->pix_fmt;
    if (!resampleNeeded) return kStepDone;
    m_scaledPicture.reset(av_frame_alloc());
    if (!m_scaledPicture) return ConversionFailure{"Cannot allocate temp picture, check pix fmt"};
    m_scaledPicture->format = m_encoder->pix_fmt;
    m_scaledPicture->width = m_encoder->width;
    m_scaledPicture->height = m_encoder->height;
    if (av_frame_get_buffer(m_scaledPicture.get(), 0) < 0) {
        return ConversionFailure{"Cannot allocate temp picture, check pix fmt"};
    }
    m_scaler = createScaler(decoder->width, decoder->height, decoder->pix_fmt);
    if (!m_scaler) return ConversionFailure{"Cannot get resampling context"};
    return kStepDone;
}

ffmpeg::ScalerPtr VideoOutput::createScaler(int width, int height, AVPixelFormat format) {
    m_scalerSource = {width, height};
    m_scalerSourceFormat = format;
    ffmpeg::ScalerPtr scaler(sws_alloc_context());
    if (!scaler) return nullptr;
    SwsContext* context = scaler.get();
    av_opt_set_int(context, "srcw", width, 0);
    av_opt_set_int(context, "srch", height, 0);
    av_opt_set_int(context, "src_format", format, 0);
    av_opt_set_int(context, "dstw", m_encoder->width, 0);
    av_opt_set_int(context, "dsth", m_encoder->height, 0);
    av_opt_set_int(context, "dst_format", m_encoder->pix_fmt, 0);
    av_opt_set_int(context, "sws_flags", m_scalerFlags, 0);
    // Slices of one picture are scaled in parallel; the result is the same.
    av_opt_set_int(context, "threads", 0, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) return nullptr;
    return scaler;
}

AVFrame* VideoOutput::pictureForEncoder(AVFrame* picture) {
    const bool differs = picture->width != m_encoder->width || picture->height != m_encoder->height ||
                         picture->format != m_encoder->pix_fmt;
    if (!differs) return picture;
    if (!m_scaledPicture) {
        m_scaledPicture.reset(av_frame_alloc());
        if (!m_scaledPicture) return nullptr;
        m_scaledPicture->format = m_encoder->pix_fmt;
        m_scaledPicture->width = m_encoder->width;
        m_scaledPicture->height = m_encoder->height;
        if (av_frame_get_buffer(m_scaledPicture.get(), 0) < 0) return nullptr;
    }
    // The decoder may change size mid-stream; the scaler follows it.
    if (!m_scaler || picture->width != m_scalerSource.width || picture->height != m_scalerSource.height ||
        picture->format != m_scalerSourceFormat) {
        m_scaler = createScaler(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format));
        if (!m_scaler) return nullptr;
    }
    // The encoder may still hold the previous scaled picture.
    if (av_frame_make_writable(m_scaledPicture.get()) < 0) return nullptr;
    if (sws_scale_frame(m_scaler.get(), m_scaledPicture.get(), picture) < 0) return nullptr;
    m_scaledPicture->interlaced_frame = picture->interlaced_frame;
    m_scaledPicture->top_field_first = picture->top_field_first;
    return m_scaledPicture.get();
}

bool VideoOutput::receivePackets(const PacketWriter& write) {
    for (;;) {
        const int result = avcodec_receive_packet(m_encoder, m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        size_t size = 0;
        if (const uint8_t* stats = av_packet_get_side_data(m_packet.get(), AV_PKT_DATA_QUALITY_STATS, &size);
            stats && size >= 4) {
            int32_t quality = 0;
            std::memcpy(&quality, stats, sizeof quality);
            m_quality = quality;
        }
        if (m_packet->duration <= 0) m_packet->duration = 1;  // one picture, in encoder time-base units
        write(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

StepResult VideoOutput::emit(AVFrame* picture, int64_t count, bool interlacedCoding, const PacketWriter& write) {
    if (count <= 0) return kStepDone;
    AVFrame* encoded = pictureForEncoder(picture);
    if (!encoded) return ConversionFailure{"Cannot get resampling context"};
    if (!interlacedCoding) encoded->top_field_first = 0;
    for (int64_t i = 0; i < count; ++i) {
        encoded->quality = m_quality;
        encoded->pict_type = AV_PICTURE_TYPE_NONE;
        encoded->pts = m_syncOpts;
        if (avcodec_send_frame(m_encoder, encoded) < 0 || !receivePackets(write)) {
            return ConversionFailure{"Video encoding failed"};
        }
        ++m_syncOpts;
        ++m_frameNumber;
    }
    return kStepDone;
}

void VideoOutput::flush(const PacketWriter& write) {
    if (avcodec_send_frame(m_encoder, nullptr) >= 0) receivePackets(write);
}

}  // namespace core
