#pragma once
// One re-encoded audio output stream: conversion of the decoded samples to
// the encoder's rate, channels and sample format, and encoding in whole
// encoder frames drawn from a sample FIFO. Used by one thread at a time
// (the output's encode worker).
#include "convert/conversion_failure.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "convert/packet_writer.h"

#include <cstdint>

namespace core {

// The encoder's sample format for samples decoded as `decoded`: the same one
// when the encoder takes it, else the encoder's first.
AVSampleFormat encoderSampleFormat(const AVCodec* encoder, AVSampleFormat decoded);

class AudioOutput {
public:
    explicit AudioOutput(AVCodecContext* encoder);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Creates the sample FIFO (false when memory ran out) and, when the
    // source's samples differ from what the encoder takes, the resampler.
    // The decoder is shared by every output of the pass, so each output
    // converts on its own; a block whose form changes mid-stream gets a new
    // resampler.
    bool createFifo();
    Result<void> prepare(const AVCodecParameters* source);

    // Converts a block of decoded samples and encodes every whole frame.
    Result<void> push(const AVFrame* decoded, const PacketWriter& write);

    // End of input: the samples still in the resampler and the FIFO (as a
    // short last frame when the encoder takes one), then what the encoder holds.
    void flush(const PacketWriter& write);

private:
    bool configureResampler(const AVChannelLayout& layout, AVSampleFormat format, int rate);
    bool resamplerMatches(const AVFrame* decoded) const;
    bool sendSamples(int count, const PacketWriter& write);
    void receivePackets(const PacketWriter& write);

    AVCodecContext* m_encoder;
    ffmpeg::ResamplerPtr m_resampler;
    AVChannelLayout m_resamplerLayout{};
    AVSampleFormat m_resamplerFormat = AV_SAMPLE_FMT_NONE;
    int m_resamplerRate = 0;
    ffmpeg::AudioFifoPtr m_fifo;
    ffmpeg::FramePtr m_converted;  // resampler output
    ffmpeg::FramePtr m_frame;      // one encoder frame
    ffmpeg::PacketPtr m_packet;
    int64_t m_samplesSent = 0;     // the next frame's time in encoder time-base units (1 / rate)
};

}  // namespace core
