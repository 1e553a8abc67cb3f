#include "convert/video_output.h"

#include <cmath>
#include <cstring>

namespace core {

int64_t framesForDelay(double delta) {
    if (delta < -1.1) return 0;
    if (delta > 1.1) return static_cast<int64_t>(std::ceil(static_cast<float>(delta)));
    return 1;
}

VideoOutput::VideoOutput(AVCodecContext* encoder, int scalerFlags)
    : m_encoder(encoder),
      m_scaler(encoder->width, encoder->height, encoder->pix_fmt, scalerFlags),
      m_packet(av_packet_alloc()) {}

StepResult VideoOutput::prepare(const AVCodecContext* decoder) {
    if (!m_scaler.needed(decoder->width, decoder->height, decoder->pix_fmt)) return kStepDone;
    if (!m_scaler.allocateTarget()) return ConversionFailure{"Cannot allocate temp picture, check pix fmt"};
    if (!m_scaler.prepareSource(decoder->width, decoder->height, decoder->pix_fmt)) {
        return ConversionFailure{"Cannot get resampling context"};
    }
    return kStepDone;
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
    AVFrame* encoded = m_scaler.convert(picture);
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
