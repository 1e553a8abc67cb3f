/*
 * Keeps the pass's single time line in microseconds. onPacket tracks when each stream's next
 * packet is due and folds any jump beyond the threshold into one running offset, recording the
 * file position where the offset changed. pictureTime applies the offset that held when the
 * picture's packet was read, and packetTime shifts copied time stamps by the current offset. Calls
 * must follow read order, because the offset and the due times move only as packets arrive.
 */
#include "convert/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace core {

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

}  // namespace

int64_t framesForDelay(double delta) {
    // Example: delta 2.3 gives ceil(2.3) = 3 frames, delta -2 gives 0 (dropped), and delta 0.5
    // gives 1.
    if (delta < -1.1) return 0;
    // Narrowed to single precision first, as the frame-rate rule always did.
    if (delta > 1.1) return static_cast<int64_t>(std::ceil(static_cast<float>(delta)));
    return 1;
}

Timeline::Timeline(const AVFormatContext* input, AVRational frameRate)
    : m_input(input),
      m_framePeriod(frameRate.num > 0 && frameRate.den > 0 ? av_rescale(1000000, frameRate.den, frameRate.num) : 40000),
      m_offset(input->start_time != AV_NOPTS_VALUE ? -input->start_time : 0),
      m_nextDue(input->nb_streams, AV_NOPTS_VALUE) {}

void Timeline::onPacket(const AVPacket& packet) {
    if (packet.stream_index < 0 || static_cast<size_t>(packet.stream_index) >= m_nextDue.size()) return;
    const AVStream* stream = m_input->streams[packet.stream_index];
    if (packet.dts == AV_NOPTS_VALUE) return;
    const int64_t time = av_rescale_q(packet.dts, stream->time_base, kMicroseconds);
    int64_t& due = m_nextDue[static_cast<size_t>(packet.stream_index)];
    if (due != AV_NOPTS_VALUE && std::llabs(time - due) > kJumpMicroseconds) {
        const int64_t delta = time - due;
        if (packet.pos >= 0) m_changes.push_back({packet.pos, m_offset});
        // Example: due at 5 s, packet at 65 s: delta is 60 s, the offset falls by 60 s, and every
        // stream's due time moves 60 s later, so the other streams' matching jump is not absorbed
        // again.
        m_offset -= delta;
        for (int64_t& other : m_nextDue) {
            if (other != AV_NOPTS_VALUE) other += delta;
        }
    }
    const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const int64_t length = video ? m_framePeriod : std::max<int64_t>(av_rescale_q(packet.duration, stream->time_base, kMicroseconds), 0);
    due = time + length;
    m_readPosition = std::max(m_readPosition, time + m_offset);
}

int64_t Timeline::offsetAt(int64_t position) const {
    int64_t offset = m_offset;
    if (position < 0) return offset;
    // Changes are walked newest first; a position read before a change takes the offset that held
    // before it, and the walk stops at the first change at or before the position.
    for (auto change = m_changes.rbegin(); change != m_changes.rend() && position < change->position; ++change) {
        offset = change->offsetBefore;
    }
    return offset;
}

int64_t Timeline::pictureTime(const AVFrame& picture, AVRational timeBase) {
    int64_t time = AV_NOPTS_VALUE;
    if (picture.best_effort_timestamp != AV_NOPTS_VALUE) {
        time = av_rescale_q(picture.best_effort_timestamp, timeBase, kMicroseconds) + offsetAt(picture.pkt_pos);
    } else {
        // Without a time of its own a picture follows the one before.
        time = m_lastPicture == AV_NOPTS_VALUE ? 0 : m_lastPicture + m_framePeriod;
    }
    m_lastPicture = time;
    return time;
}

int64_t Timeline::packetTime(int64_t timestamp, AVRational timeBase) const {
    if (timestamp == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return timestamp + av_rescale_q(m_offset, kMicroseconds, timeBase);
}

}  // namespace core
