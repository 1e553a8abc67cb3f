#pragma once
// The one time line that every output of a pass follows. The rule, in full:
//
//  1. Start. The source's time stamps are moved by the file's start time, so
//     that the movie starts at 0 in every output.
//  2. Jumps. Each stream's next packet is due where the last one ended (a
//     picture one nominal frame period later: a packet's own duration may
//     span the jump and hide it). When a packet's decoding time stamp lies
//     more than 10 seconds away from that, the file's offset absorbs the
//     difference: the outputs run on without a gap. The other streams of
//     the file expect the shift too, so the same jump is absorbed once.
//     Smaller gaps are real pauses and stay.
//  3. Late pictures. A decoder with threads hands a picture out a few
//     packets after its packet was read; the picture keeps the offset that
//     held when its packet was read.
//  4. Frame rate. Every encoded video output has a constant frame rate. A
//     picture more than 1.1 output frame periods behind the frames written is
//     dropped; one more than 1.1 periods ahead is repeated up to its time
//     (rounded up); any other picture is written once. So a gap is filled by
//     repeating the picture before it, and every output of a movie with gaps
//     lasts as long as the others.
//  5. Sound. Decoded samples are laid end to end from 0 in every output.
//     Copied packets (video or sound) keep their own times, moved like
//     pictures by rules 1 and 2.
//
// Used on the conversion's reading thread only.
#include "ffmpeg/ffmpeg_handles.h"

#include <cstdint>
#include <vector>

namespace core {

// Rule 4: how many output frames a picture becomes, given how far its time
// lies ahead of the frames written so far, in output frame periods.
int64_t framesForDelay(double delta);

class Timeline {
public:
    static constexpr int64_t kJumpMicroseconds = 10'000'000;

    // `input` is the opened source; `frameRate` its pictures' nominal rate.
    Timeline(const AVFormatContext* input, AVRational frameRate);

    // Rule 2, for every packet read from a stream that is used, before it is
    // decoded or copied.
    void onPacket(const AVPacket& packet);

    // A picture's time on the line, microseconds (rules 1 to 3).
    int64_t pictureTime(const AVFrame& picture, AVRational timeBase);
    // A copied packet's time stamp, moved onto the line and kept in `timeBase`;
    // the no-time-stamp value stays.
    int64_t packetTime(int64_t timestamp, AVRational timeBase) const;
    // Where the reading stands on the line, microseconds: for the progress.
    int64_t readPosition() const { return m_readPosition; }

private:
    int64_t offsetAt(int64_t position) const;

    // A jump absorbed at the packet read from `position` in the file.
    struct OffsetChange {
        int64_t position = 0;
        int64_t offsetBefore = 0;
    };

    const AVFormatContext* m_input;
    int64_t m_framePeriod;              // microseconds
    int64_t m_offset;                   // microseconds, added to every source time
    std::vector<int64_t> m_nextDue;     // by stream, microseconds of the source's clock
    std::vector<OffsetChange> m_changes;
    int64_t m_lastPicture = AV_NOPTS_VALUE;
    int64_t m_readPosition = 0;
};

}  // namespace core
