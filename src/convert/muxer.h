#pragma once
// Writing one output file: its byte stream, packets written interleaved
// after rescaling, and a file that removes itself unless it was finished.
#include "ffmpeg/ffmpeg_handles.h"
#include "app/job_control.h"
#include "convert/conversion_failure.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace core {

// One output file in a named container format. Made, opened and finished on
// one thread; write() may be called from the output's encode workers at the
// same time (it is serialised), between writeHeader() and finish().
class Muxer {
public:
    // Nothing is created yet; ok() is false when the format is unknown.
    Muxer(const std::filesystem::path& path, const std::string& formatName, const StopFlag* stop);
    // Removes the file unless finish() succeeded.
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    bool ok() const { return m_context != nullptr; }
    AVFormatContext* context() { return m_context.get(); }
    // A new stream; null when memory ran out.
    AVStream* addStream();
    // Creates the file (replacing one of that name) and writes the header
    // with the muxer's `options`.
    StepResult writeHeader(ffmpeg::Dictionary& options);
    // Rescales `packet` from `from` to the stream's time base and writes it
    // interleaved; the packet is emptied. A failed write is remembered and
    // makes finish() fail.
    void write(AVPacket* packet, AVRational from, int streamIndex);
    // Writes the trailer and closes the file; true when the whole file was written.
    bool finish();

private:
    std::filesystem::path m_path;
    ffmpeg::OutputContextPtr m_context;
    std::mutex m_writing;
    bool m_fileCreated = false;
    bool m_writeFailed = false;  // guarded by m_writing
    bool m_finished = false;
};

}  // namespace core
