#pragma once
// Where encoded packets go: the transcoder rescales them to the stream's
// time base and writes them interleaved into the output file.
#include <functional>

#include <cstdint>  // before the FFmpeg headers, which need its constant macros

extern "C" {
#include <libavcodec/packet.h>
}

namespace core {

// Takes a packet whose timestamps are in the encoder's time base. The packet
// is emptied by the call.
using PacketWriter = std::function<void(AVPacket* packet)>;

}  // namespace core
