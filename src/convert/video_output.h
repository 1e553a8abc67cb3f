#pragma once
// One re-encoded video output stream: scaling to the encoder's size and pixel
// format, and encoding a picture the number of times the frame-rate
// synchronisation asks for. Used on the conversion's thread only.
#include "convert/conversion_failure.h"
#include "app/ffmpeg_handles.h"
#include "convert/packet_writer.h"
#include "convert/picture_scaler.h"

#include <cstdint>

namespace core {

// How many output frames a picture becomes, given how far its time lies ahead
// of the frames written so far, in output frame periods: more than 1.1 periods
// behind drops it, more than 1.1 ahead repeats it (rounding up), else once.
int64_t framesForDelay(double delta);

class VideoOutput {
public:
    // `encoder` has its size and pixel format set.
    VideoOutput(AVCodecContext* encoder, int scalerFlags);

    // Decides whether pictures from `decoder` need scaling and prepares the
    // scaled picture and the scaler when they do.
    StepResult prepare(const AVCodecContext* decoder);

    // Encodes `picture` `count` times with consecutive frame times.
    // `interlacedCoding`: the encoder codes interlaced pictures, so the
    // picture's field order is passed on.
    StepResult emit(AVFrame* picture, int64_t count, bool interlacedCoding, const PacketWriter& write);

    // Drains the pictures the encoder still holds.
    void flush(const PacketWriter& write);

    // Frames written so far, in encoder time-base units.
    int64_t syncOpts() const { return m_syncOpts; }
    int64_t frameNumber() const { return m_frameNumber; }

private:
    bool receivePackets(const PacketWriter& write);

    AVCodecContext* m_encoder;
    PictureScaler m_scaler;
    ffmpeg::PacketPtr m_packet;
    int m_quality = 0;  // of the last coded picture, handed to the next one
    int64_t m_syncOpts = 0;
    int64_t m_frameNumber = 0;
};

}  // namespace core
