#pragma once
// One encoded video output stream: each picture is brought to the encoder's
// size and pixel format (and turned upright when the output stores no
// rotation), then encoded as many times as the time line's frame-rate rule
// asks for. Runs on the output's encode worker.
#include "ffmpeg/ffmpeg_handles.h"
#include "convert/conversion_failure.h"
#include "convert/packet_writer.h"
#include "convert/picture_scaler.h"

#include <cstdint>

namespace core {

class VideoOutput {
public:
    // `encoder` has its size, pixel format and time base (one frame period)
    // set; `turn` is the clockwise quarter turn (0, 90, 180, 270) the
    // pictures get; packets go to `write` in the encoder's time base.
    VideoOutput(AVCodecContext* encoder, int scalerFlags, int turn, PacketWriter write);

    // Prepares the scaler for pictures of this form, when they need one.
    Result<void> prepare(int width, int height, AVPixelFormat format);

    // One picture whose time on the line is `time` microseconds.
    Result<void> take(AVFrame* picture, int64_t time);

    // Drains the pictures the encoder still holds.
    Result<void> flush();

    // Frames written so far, in encoder time-base units (one a frame).
    int64_t framesWritten() const { return m_framesWritten; }

private:
    AVFrame* upright(AVFrame* picture);
    bool receivePackets();

    AVCodecContext* m_encoder;
    int m_turn;
    PictureScaler m_scaler;  // to the size before the turn
    ffmpeg::FramePtr m_turned;
    PacketWriter m_write;
    ffmpeg::PacketPtr m_packet;
    int m_quality = 0;  // of the last coded picture, handed to the next one
    int64_t m_framesWritten = 0;
};

}  // namespace core
