/*
 * Encodes one video stream. prepare allocates the turned frame and sets up the scaler for the
 * decoded pictures' form. take scales and turns each picture, then sends it once for each frame
 * slot that the time line asks for. flush drains the encoder at the end. Every send goes through
 * receivePackets, which hands each finished packet to the writer. The frame count is also the next
 * pts, so prepare must come before take, and flush must come last.
 */
#include "convert/video_output.h"

#include "convert/picture_turn.h"
#include "convert/timeline.h"

#include <cstring>

namespace core {

namespace {

bool turnsSides(int turn) { return turn == 90 || turn == 270; }

}  // namespace

// m_turn is declared before m_scaler, so the scaler sees the corrected turn. For 90 or 270 it
// targets the encoder's sides swapped: an encoder of 720x1280 with turn 90 scales to 1280x720,
// which the turn makes 720x1280.
VideoOutput::VideoOutput(AVCodecContext* encoder, int scalerFlags, int turn, PacketWriter write)
    : m_encoder(encoder),
      m_turn(turn != 0 && canTurn(encoder->pix_fmt) ? turn : 0),
      m_scaler(turnsSides(m_turn) ? encoder->height : encoder->width,
               turnsSides(m_turn) ? encoder->width : encoder->height, encoder->pix_fmt, scalerFlags),
      m_write(std::move(write)),
      m_packet(av_packet_alloc()) {}

Result<void> VideoOutput::prepare(int width, int height, AVPixelFormat format) {
    // av_packet_alloc in the constructor may have failed; that is reported here, before any
    // encoding.
    if (!m_packet) return Error::fromErrno(ENOMEM, {});
    if (m_turn != 0) {
        m_turned.reset(av_frame_alloc());
        if (!m_turned) return Error("Cannot allocate temp picture, check pix fmt");
        m_turned->format = m_encoder->pix_fmt;
        m_turned->width = m_encoder->width;
        m_turned->height = m_encoder->height;
        if (av_frame_get_buffer(m_turned.get(), 0) < 0) return Error("Cannot allocate temp picture, check pix fmt");
    }
    if (!m_scaler.needed(width, height, format)) return succeeded();
    if (!m_scaler.allocateTarget()) return Error("Cannot allocate temp picture, check pix fmt");
    if (!m_scaler.prepareSource(width, height, format)) return Error("Cannot get resampling context");
    return succeeded();
}

AVFrame* VideoOutput::upright(AVFrame* picture) {
    AVFrame* scaled = m_scaler.convert(picture);
    if (!scaled || m_turn == 0) return scaled;
    // The encoder may still hold the previous turned picture.
    if (av_frame_make_writable(m_turned.get()) < 0 || !turnPicture(*scaled, *m_turned, m_turn)) return nullptr;
    m_turned->interlaced_frame = 0;  // turned fields are no fields any more
    return m_turned.get();
}

bool VideoOutput::receivePackets() {
    for (;;) {
        const int result = avcodec_receive_packet(m_encoder, m_packet.get());
        // EAGAIN means the encoder wants more input and EOF means it is drained; both end this
        // drain as a success.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        size_t size = 0;
        // The first four bytes of the quality side data hold the coded picture's quality, kept to
        // be given to the next picture sent.
        if (const uint8_t* stats = av_packet_get_side_data(m_packet.get(), AV_PKT_DATA_QUALITY_STATS, &size);
            stats && size >= 4) {
            int32_t quality = 0;
            std::memcpy(&quality, stats, sizeof quality);
            m_quality = quality;
        }
        if (m_packet->duration <= 0) m_packet->duration = 1;  // one picture, in encoder time-base units
        m_write(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

Result<void> VideoOutput::take(AVFrame* picture, int64_t time) {
    // How many frame periods the picture lies ahead of the frames written: at 1000000 µs with a
    // 1001/24000 time base that is about 23.98 minus framesWritten.
    const double delta = static_cast<double>(time) / 1000000.0 / av_q2d(m_encoder->time_base) -
                         static_cast<double>(m_framesWritten);
    const int64_t count = framesForDelay(delta);
    // A picture too early for the next frame slot is dropped without being scaled.
    if (count <= 0) return succeeded();
    AVFrame* encoded = upright(picture);
    if (!encoded) return Error("Cannot get resampling context");
    if (!(m_encoder->flags & AV_CODEC_FLAG_INTERLACED_DCT)) encoded->top_field_first = 0;
    for (int64_t i = 0; i < count; ++i) {
        encoded->quality = m_quality;
        encoded->pict_type = AV_PICTURE_TYPE_NONE;
        // Each repeat gets the next consecutive pts in the encoder's time base.
        encoded->pts = m_framesWritten;
        if (avcodec_send_frame(m_encoder, encoded) < 0 || !receivePackets()) {
            return Error("Video encoding failed");
        }
        ++m_framesWritten;
    }
    return succeeded();
}

Result<void> VideoOutput::flush() {
    if (avcodec_send_frame(m_encoder, nullptr) < 0 || !receivePackets()) return Error("Video encoding failed");
    return succeeded();
}

}  // namespace core
