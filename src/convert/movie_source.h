#pragma once
// The movie a conversion reads: opened once for the whole pass, with the one
// video stream and the one audio stream that every output is made from.
#include "ffmpeg/ffmpeg_handles.h"
#include "imaging/fit_in_box.h"

#include <cstdint>

namespace core {

struct MovieSource {
    ffmpeg::InputContextPtr context;
    int video = -1;  // stream index; -1: no pictures
    int audio = -1;  // stream index; -1: no sound

    // Takes an opened and probed input and picks its streams: the ones the
    // library rates best (an attached cover picture is no movie).
    static MovieSource from(ffmpeg::InputContextPtr opened);

    const AVStream* videoStream() const { return video >= 0 ? context->streams[video] : nullptr; }
    const AVStream* audioStream() const { return audio >= 0 ? context->streams[audio] : nullptr; }
    // The coded size of the pictures; 0 x 0 without pictures.
    PictureSize codedSize() const;
    // The clockwise quarter turn (0, 90, 180 or 270) the stored display matrix
    // asks for; 0 without one, and for any other angle or a mirrored picture.
    int rotation() const;
    // The size as the movie is shown: the coded size, turned.
    PictureSize shownSize() const;
    // The rate of the pictures, or 25 per second when it cannot be told.
    AVRational frameRate() const;
    // From the first time stamp to the end, microseconds; 0 when unknown.
    int64_t duration() const;
    // The first time stamp, microseconds; 0 when unknown.
    int64_t startTime() const;
};

}  // namespace core
