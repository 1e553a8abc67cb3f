#pragma once
// Takes the first frame of a movie with the FFmpeg libraries and writes it as
// a 24-bit bottom-up BMP (see bmp_file.h), upright: a movie whose stream
// carries a rotation (a phone's portrait movie) gives the turned frame. Each call stands alone; a grabber
// may be used from any one thread at a time.
#include "app/job_control.h"

#include <cstdint>
#include <filesystem>

namespace core {

enum class GrabOutcome {
    FrameWritten,  // the first frame is in the BMP file
    NoFrame,       // the movie was read to its end without a frame; no file written
    CannotOpen,    // not a movie, no video stream or no decoder for it; no file written
    Failed,        // reading or decoding failed before a frame came, or the BMP could not be written
};

// How a movie's picture colours were read: the colour matrix from its YUV
// values and whether they span the full range (0-255) or the video range.
enum class ColourMatrix { Bt601, Bt709, Bt2020, Other };
struct FrameColours {
    ColourMatrix matrix = ColourMatrix::Bt601;
    bool fullRange = false;
};

class FrameGrabber {
public:
    // 0 when the movie was opened and read (the BMP exists if a frame came),
    // -1 when there is no path, the movie cannot be opened or has no
    // decodable video stream.
    int grabFrame(const std::filesystem::path& movie, const std::filesystem::path& bmpPath);

    // The same grab, saying what happened. Reads packets until the first
    // frame is decoded or the file ends; never waits otherwise. Any existing
    // file at bmpPath is replaced only when a frame is written. Once `stop`
    // becomes true the library's reads give up, and the grab ends as Failed
    // or CannotOpen.
    GrabOutcome grab(const std::filesystem::path& movie, const std::filesystem::path& bmpPath,
                     const StopFlag* stop = nullptr);

    // The colours the last FrameWritten grab read its frame with: the matrix
    // and range the movie states, and BT.601 in the video range where it
    // states none. A player showing the same movie uses them too, so that
    // the still and the moving pictures agree.
    FrameColours lastColours() const { return m_lastColours; }

private:
    FrameColours m_lastColours;
};

// Whether a movie has a picture to show. A movie whose video cannot be
// decoded (a truncated file, a damaged stream, no movie at all) has none and
// is left out of a gallery like an unreadable photo; a sound recording has
// no video stream and is built with the placeholder still.
enum class MoviePicture {
    Decodable,  // its first frame decodes
    SoundOnly,  // no video stream, but sound
    None,       // not readable as a movie, or its video gives no frame
};
MoviePicture moviePicture(const std::filesystem::path& movie, const StopFlag* stop = nullptr);

// The clockwise quarter turn (0, 90, 180, 270) that shows the movie's video
// upright, from its rotation metadata; 0 when it has none or cannot be read.
int32_t movieQuarterTurn(const std::filesystem::path& movie);

}  // namespace core
