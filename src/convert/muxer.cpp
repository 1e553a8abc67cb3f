/*
 * Wraps one output format context whose file is created only by writeHeader and removed by the
 * destructor unless finish succeeded. The constructor only allocates the context. writeHeader
 * opens the byte stream and writes the header, write rescales and interleaves packets under a
 * mutex, and finish writes the trailer and closes the stream. The first failed packet write is
 * kept, so every later write and finish return that same error.
 */
#include "convert/muxer.h"

#include "ffmpeg/ffmpeg_input.h"

#include <system_error>

namespace core {

Muxer::Muxer(const std::filesystem::path& path, const std::string& formatName, const StopFlag* stop) : m_path(path) {
    AVFormatContext* raw = nullptr;
    // On failure m_context stays null, which is what ok() reports.
    if (avformat_alloc_output_context2(&raw, nullptr, formatName.c_str(), path.c_str()) < 0 || !raw) return;
    m_context.reset(raw);
    // Its writes give up like the reads once a stop is asked.
    m_context->interrupt_callback = ffmpeg::interruptOn(stop);
}

Muxer::~Muxer() {
    // Only a file that writeHeader itself created is removed; a format that needs no file, or a
    // header that was never written, leaves nothing to delete.
    if (m_finished || !m_fileCreated) return;
    m_context.reset();  // closes the file first
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

AVStream* Muxer::addStream() {
    AVStream* stream = avformat_new_stream(m_context.get(), nullptr);
    // The id is the stream's position among the output's streams: the first one added gets 0.
    if (stream) stream->id = static_cast<int>(m_context->nb_streams) - 1;
    return stream;
}

Result<void> Muxer::writeHeader(ffmpeg::Dictionary& options) {
    AVFormatContext* context = m_context.get();
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open2(&context->pb, m_path.c_str(), AVIO_FLAG_WRITE, &context->interrupt_callback, nullptr) < 0) {
            return Error(formatMessage("Could not open '%s'", m_path.c_str()));
        }
        m_fileCreated = true;
    }
    if (const int written = avformat_write_header(context, options.address()); written < 0) {
        // A full disk is said as such; anything else is the parameters' fault.
        if (written == AVERROR(ENOSPC) || written == AVERROR(EIO) || written == AVERROR(EDQUOT)) {
            return writeError(written);
        }
        return Error("Could not write header for output file (incorrect codec parameters ?)");
    }
    return succeeded();
}

Error Muxer::writeError(int code) const {
    // FFmpeg's errors from the file system are negated errno values.
    if (code < 0 && code > -4096) return Error::fromErrno(AVUNERROR(code), m_path.string());
    // Other codes are the library's own errors, described by av_strerror; an empty text falls back
    // to a plain phrase, and the code is kept with the error.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return Error(m_path.string() + ": " + (text[0] ? text : "could not be written"), code);
}

Result<void> Muxer::write(AVPacket* packet, AVRational from, int streamIndex) {
    // Serialises the encode workers' writes with each other and with finish, since they all go
    // through the one context's interleaving.
    std::lock_guard lock(m_writing);
    // After the first failure the packet is still emptied, as the header promises, and the stored
    // error is returned without touching the context.
    if (m_writeFailure) {
        av_packet_unref(packet);
        return *m_writeFailure;
    }
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet, from, m_context->streams[streamIndex]->time_base);
    const int written = av_interleaved_write_frame(m_context.get(), packet);
    if (written >= 0) return succeeded();
    // Stored under the lock, so writeFailure and finish see it from any thread.
    m_writeFailure = writeError(written);
    return *m_writeFailure;
}

std::optional<Error> Muxer::writeFailure() const {
    std::lock_guard lock(m_writing);
    return m_writeFailure;
}

Result<void> Muxer::finish() {
    std::lock_guard lock(m_writing);
    if (m_writeFailure) return *m_writeFailure;
    if (const int written = av_write_trailer(m_context.get()); written < 0) return writeError(written);
    // The trailer is written; closing flushes the last bytes, which can still fail.
    if (!(m_context->oformat->flags & AVFMT_NOFILE)) {
        if (const int closed = avio_closep(&m_context->pb); closed < 0) return writeError(closed);
    }
    // Set only after the trailer and the close both succeeded; until then the destructor deletes
    // the partial file.
    m_finished = true;
    return succeeded();
}

}  // namespace core
