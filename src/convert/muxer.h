#pragma once
// Writing one output file: its byte stream, packets written interleaved
// after rescaling, and a file that removes itself unless it was finished.
#include "ffmpeg/ffmpeg_handles.h"
#include "app/job_control.h"
#include "convert/conversion_failure.h"

#include <filesystem>
#include <mutex>
#include <optional>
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
    Result<void> writeHeader(ffmpeg::Dictionary& options);
    // Rescales `packet` from `from` to the stream's time base and writes it
    // interleaved; the packet is emptied. A failed write (a full disk) fails
    // this and every later call with the system's reason, so the output
    // ends at once instead of encoding the rest of the movie for nothing.
    Result<void> write(AVPacket* packet, AVRational from, int streamIndex);
    // The failure of an earlier write, if any (any thread).
    std::optional<Error> writeFailure() const;
    // Writes the trailer and closes the file; the reason when the whole file could not be written.
    Result<void> finish();

private:
    std::filesystem::path m_path;
    ffmpeg::OutputContextPtr m_context;
    // Says why writing failed: the system's reason for FFmpeg's error `code`.
    Error writeError(int code) const;

    mutable std::mutex m_writing;
    bool m_fileCreated = false;
    std::optional<Error> m_writeFailure;  // guarded by m_writing
    bool m_finished = false;
};

}  // namespace core
