#include "convert/muxer.h"

#include "app/ffmpeg_input.h"

#include <system_error>

namespace core {

bool openOutputIo(AVFormatContext* context, const std::string& path) {
    return avio_open2(&context->pb, path.c_str(), AVIO_FLAG_WRITE, &context->interrupt_callback, nullptr) >= 0;
}

bool writeRescaled(AVFormatContext* context, AVPacket* packet, AVRational from, int streamIndex) {
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet, from, context->streams[streamIndex]->time_base);
    return av_interleaved_write_frame(context, packet) >= 0;
}

Muxer::Muxer(const std::filesystem::path& path, const char* formatName, const StopFlag* stop) : m_path(path) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, formatName, path.c_str()) < 0 || !raw) return;
    m_context.reset(raw);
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

bool Muxer::writeHeader(ffmpeg::Dictionary& options) {
    if (!openOutputIo(m_context.get(), m_path.string())) return false;
    m_fileCreated = true;
    return avformat_write_header(m_context.get(), options.address()) >= 0;
}

void Muxer::write(AVPacket* packet, AVRational from, int streamIndex) {
    if (!writeRescaled(m_context.get(), packet, from, streamIndex)) m_writeFailed = true;
}

bool Muxer::finish() {
    if (av_write_trailer(m_context.get()) < 0 || m_writeFailed) return false;
    // The trailer is written; closing flushes the last bytes, which can still fail.
    m_finished = avio_closep(&m_context->pb) >= 0;
    return m_finished;
}

}  // namespace core
