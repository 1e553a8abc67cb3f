/*
 * Turns decoded audio blocks into encoded packets for one output stream. push writes samples
 * straight into the FIFO when they already match the encoder's format, rate and layout; otherwise
 * it runs them through a resampler that is rebuilt whenever a block's form differs from the one it
 * was set up for. Whole encoder frames are then cut from the FIFO, stamped with a running sample
 * count, and their packets handed to the writer. createFifo must succeed and the encoder must be
 * open before push, and prepare may build the resampler ahead of the first block. flush drains the
 * resampler, the FIFO and the encoder, in that order.
 */
#include "convert/audio_output.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace core {

namespace {

// Starting FIFO size in bytes, divided by two bytes per sample per channel; av_audio_fifo_write
// grows the FIFO when more is written.
constexpr int kFifoBytes = 262144;
constexpr char kCannotResample[] = "Can't resample.  Aborting.\n";

// A layout the resampler can work with: an unspecified order becomes the
// default order for its channel count.
AVChannelLayout usableLayout(const AVChannelLayout& layout) {
    AVChannelLayout usable{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0) {
        av_channel_layout_default(&usable, layout.nb_channels);
    } else {
        av_channel_layout_copy(&usable, &layout);
    }
    return usable;
}

// Both sides are normalised before comparing, so an unspecified layout and the default layout for
// the same channel count compare equal; both copies are freed afterwards.
bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    AVChannelLayout left = usableLayout(a);
    AVChannelLayout right = usableLayout(b);
    const bool same = av_channel_layout_compare(&left, &right) == 0;
    av_channel_layout_uninit(&left);
    av_channel_layout_uninit(&right);
    return same;
}

}  // namespace

AVSampleFormat encoderSampleFormat(const AVCodec* encoder, AVSampleFormat decoded) {
    // An encoder that lists no formats keeps the decoded one.
    if (!encoder || !encoder->sample_fmts) return decoded;
    for (const AVSampleFormat* format = encoder->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format) {
        if (*format == decoded) return decoded;
    }
    return encoder->sample_fmts[0];
}

AudioOutput::AudioOutput(AVCodecContext* encoder)
    : m_encoder(encoder), m_converted(av_frame_alloc()), m_frame(av_frame_alloc()), m_packet(av_packet_alloc()) {}

AudioOutput::~AudioOutput() { av_channel_layout_uninit(&m_resamplerLayout); }

bool AudioOutput::createFifo() {
    // At least one channel, so the division below never divides by zero.
    const int channels = std::max(1, m_encoder->ch_layout.nb_channels);
    // kFifoBytes / (2 * channels) sample slots: 262144 / 4 = 65536 for stereo.
    m_fifo.reset(av_audio_fifo_alloc(m_encoder->sample_fmt, channels, kFifoBytes / (2 * channels)));
    return m_fifo && m_converted && m_frame && m_packet;
}

bool AudioOutput::configureResampler(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
    // The old resampler and its layout are released first, so a failed allocation leaves no
    // resampler behind.
    m_resampler.reset();
    av_channel_layout_uninit(&m_resamplerLayout);
    m_resamplerLayout = usableLayout(layout);
    m_resamplerFormat = format;
    m_resamplerRate = rate;
    SwrContext* resampler = nullptr;
    // Output side is the encoder's layout, format and rate; input side is the source's.
    if (swr_alloc_set_opts2(&resampler, &m_encoder->ch_layout, m_encoder->sample_fmt, m_encoder->sample_rate,
                            &m_resamplerLayout, format, rate, 0, nullptr) < 0) {
        return false;
    }
    m_resampler.reset(resampler);
    return swr_init(resampler) >= 0;
}

Result<void> AudioOutput::prepare(const AVCodecParameters* source) {
    const auto format = static_cast<AVSampleFormat>(source->format);
    // Not told before decoding: the first block decides.
    if (format == AV_SAMPLE_FMT_NONE || source->sample_rate <= 0) return succeeded();
    // Any single difference in layout, rate or sample format needs a resampler; with none, push
    // writes samples to the FIFO directly.
    const bool conversionNeeded = !sameLayout(m_encoder->ch_layout, source->ch_layout) ||
                                  m_encoder->sample_rate != source->sample_rate || m_encoder->sample_fmt != format;
    if (conversionNeeded && !configureResampler(source->ch_layout, format, source->sample_rate)) {
        return Error(kCannotResample);
    }
    return succeeded();
}

bool AudioOutput::resamplerMatches(const AVFrame* decoded) const {
    return m_resampler && decoded->format == m_resamplerFormat && decoded->sample_rate == m_resamplerRate &&
           sameLayout(decoded->ch_layout, m_resamplerLayout);
}

Result<void> AudioOutput::push(const AVFrame* decoded, const PacketWriter& write) {
    const bool matchesEncoder = decoded->format == m_encoder->sample_fmt &&
                                decoded->sample_rate == m_encoder->sample_rate &&
                                sameLayout(decoded->ch_layout, m_encoder->ch_layout);
    // Once a resampler exists, even matching blocks go through it, so samples still buffered
    // inside it are not overtaken by later ones.
    if (matchesEncoder && !m_resampler) {
        av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(decoded->extended_data), decoded->nb_samples);
    } else {
        // A block whose format, rate or layout differs from the resampler's set-up rebuilds it,
        // and whatever the old one still held is lost.
        if (!resamplerMatches(decoded) &&
            !configureResampler(decoded->ch_layout, static_cast<AVSampleFormat>(decoded->format),
                                decoded->sample_rate)) {
            return Error(kCannotResample);
        }
        // Upper bound on the samples this call can return, counting those buffered from earlier
        // blocks.
        const int capacity = swr_get_out_samples(m_resampler.get(), decoded->nb_samples);
        if (capacity <= 0) return succeeded();
        // The conversion frame only grows; a smaller block reuses the larger buffer, and
        // nb_samples stays the capacity passed to swr_convert.
        if (m_converted->nb_samples < capacity) {
            // Grown in place only; a block that cannot get memory is dropped.
            av_frame_unref(m_converted.get());
            m_converted->format = m_encoder->sample_fmt;
            av_channel_layout_copy(&m_converted->ch_layout, &m_encoder->ch_layout);
            m_converted->nb_samples = capacity;
            if (av_frame_get_buffer(m_converted.get(), 0) < 0) return succeeded();
        }
        const int converted = swr_convert(m_resampler.get(), m_converted->extended_data, m_converted->nb_samples,
                                          const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        // No output yet, because the resampler may hold samples back, or an error: nothing is
        // added.
        if (converted <= 0) return succeeded();
        av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_converted->extended_data), converted);
    }

    const int frameSize = m_encoder->frame_size;
    // A frame size of 0 or 1 means the encoder takes any count, so the whole FIFO goes as one
    // frame; otherwise only whole frames leave. With 1152-sample frames and 3000 samples queued,
    // two frames go and 696 samples wait.
    if (frameSize > 1) {
        while (av_audio_fifo_size(m_fifo.get()) >= frameSize) sendSamples(frameSize, write);
    } else if (av_audio_fifo_size(m_fifo.get()) > 0) {
        sendSamples(av_audio_fifo_size(m_fifo.get()), write);
    }
    return succeeded();
}

bool AudioOutput::sendSamples(int count, const PacketWriter& write) {
    av_frame_unref(m_frame.get());
    m_frame->format = m_encoder->sample_fmt;
    av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout);
    m_frame->sample_rate = m_encoder->sample_rate;
    m_frame->nb_samples = count;
    if (av_frame_get_buffer(m_frame.get(), 0) < 0) {
        // Without a frame buffer the samples are discarded, so the FIFO does not fill up with
        // samples that can never be sent.
        av_audio_fifo_drain(m_fifo.get(), count);
        return false;
    }
    av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->extended_data), count);
    // With 1152-sample frames the pts run 0, 1152, 2304 and so on.
    m_frame->pts = m_samplesSent;
    m_samplesSent += count;
    // Packets are collected whether or not the send succeeded, since the encoder may still hold
    // packets from earlier frames.
    const bool sent = avcodec_send_frame(m_encoder, m_frame.get()) >= 0;
    receivePackets(write);
    return sent;
}

void AudioOutput::receivePackets(const PacketWriter& write) {
    while (avcodec_receive_packet(m_encoder, m_packet.get()) >= 0) {
        m_packet->flags |= AV_PKT_FLAG_KEY;
        write(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

void AudioOutput::flush(const PacketWriter& write) {
    // A non-zero size means the conversion frame was allocated, that is, the resampler has run;
    // converting null input empties its buffer one frame's capacity at a time.
    if (m_resampler && m_converted->nb_samples > 0) {
        for (;;) {
            const int drained = swr_convert(m_resampler.get(), m_converted->extended_data, m_converted->nb_samples,
                                            nullptr, 0);
            if (drained <= 0) break;
            av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_converted->extended_data), drained);
        }
    }
    const int frameSize = m_encoder->frame_size;
    if (frameSize > 1) {
        while (av_audio_fifo_size(m_fifo.get()) >= frameSize) sendSamples(frameSize, write);
    }
    // Encoders that declare a small last frame or a variable frame size get the leftover samples
    // as a short frame; for others the leftover is not sent.
    const bool takesShortFrame =
        m_encoder->codec &&
        (m_encoder->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    const int left = av_audio_fifo_size(m_fifo.get());
    if (left > 0 && (frameSize <= 1 || takesShortFrame)) sendSamples(left, write);
    // A null frame starts draining the encoder, and the loop then takes every packet it still
    // holds.
    if (avcodec_send_frame(m_encoder, nullptr) >= 0) receivePackets(write);
}

}  // namespace core
