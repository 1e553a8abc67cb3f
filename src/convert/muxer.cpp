#include "convert/muxer.h"

#include "ffmpeg/ffmpeg_input.h"

#include <system_error>

namespace core {

Muxer::Muxer(const std::filesystem::path& path, const std::string& formatName, const StopFlag* stop) : m_path(path) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, formatName.c_str(), path.c_str()) < 0 || !raw) return;
    m_context.reset(raw);
    // Its writes give up like the reads once a stop is asked.
    m_context->interrupt_callback = ffmpeg::interruptOn(stop);
}

Muxer::~Muxer() {
    if (m_finished || !m_fileCreated) return;
    m_context.reset();  // closes the file first
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

AVStream* Muxer::addStream() {
    AVStream* stream = avformat_new_stream(m_context.get(), nullptr);
    if (stream) stream->id = static_cast<int>(m_context->nb_streams) - 1;
    return stream;
}

StepResult Muxer::writeHeader(ffmpeg::Dictionary& options) {
    AVFormatContext* context = m_context.get();
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open2(&context->pb, m_path.c_str(), AVIO_FLAG_WRITE, &context->interrupt_callback, nullptr) < 0) {
            return ConversionFailure{formatMessage("Could not open '%s'", m_path.c_str())};
        }
        m_fileCreated = true;
    }
    if (avformat_write_header(context, options.address()) < 0) {
        return ConversionFailure{"Could not write header for output file (incorrect codec parameters ?)"};
    }
    return kStepDone;
}

void Muxer::write(AVPacket* packet, AVRational from, int streamIndex) {
    std::lock_guard lock(m_writing);
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet, from, m_context->streams[streamIndex]->time_base);
    if (av_interleaved_write_frame(m_context.get(), packet) < 0) m_writeFailed = true;
}

bool Muxer::finish() {
    std::lock_guard lock(m_writing);
    if (av_write_trailer(m_context.get()) < 0 || m_writeFailed) return false;
    // The trailer is written; closing flushes the last bytes, which can still fail.
    m_finished = (m_context->oformat->flags & AVFMT_NOFILE) || avio_closep(&m_context->pb) >= 0;
    return m_finished;
}

}  // namespace core
