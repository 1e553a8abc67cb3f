#pragma once
// Writing an output file: opening its byte stream, packets written
// interleaved after rescaling, and an output that removes itself unless it
// was finished. Shared by the FLV conversion and the web video.
#include "app/ffmpeg_handles.h"
#include "app/job_control.h"

#include <filesystem>
#include <string>

namespace core {

// Opens the byte stream of `context` for writing `path`; its writes give up
// like its reads when the context's interrupt callback says so.
bool openOutputIo(AVFormatContext* context, const std::string& path);

// Rescales `packet` from `from` to the time base of stream `streamIndex` and
// writes it interleaved; the packet is emptied. False when the write failed.
bool writeRescaled(AVFormatContext* context, AVPacket* packet, AVRational from, int streamIndex);

// One output file in a named container format. Used by one thread.
class Muxer {
public:
    // Nothing is created yet; ok() is false when the format is unknown.
    Muxer(const std::filesystem::path& path, const char* formatName, const StopFlag* stop);
    // Removes the file unless finish() succeeded.
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    bool ok() const { return m_context != nullptr; }
    AVFormatContext* context() { return m_context.get(); }
    // A new stream; null when memory ran out.
    AVStream* addStream();
    // Creates the file and writes the header with the muxer's `options`.
    bool writeHeader(ffmpeg::Dictionary& options);
    // See writeRescaled; a failed write is remembered and makes finish() fail.
    void write(AVPacket* packet, AVRational from, int streamIndex);
    // Writes the trailer; true when the whole file was written.
    bool finish();

private:
    std::filesystem::path m_path;
    ffmpeg::OutputContextPtr m_context;
    bool m_fileCreated = false;
    bool m_writeFailed = false;
    bool m_finished = false;
};

}  // namespace core
