#pragma once
// The codec names the conversion options accept.
#include <cstdint>  // before the FFmpeg headers, which need its constant macros

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <optional>
#include <string_view>

namespace core {

struct CodecChoice {
    bool copy = false;                   // "copy": pass the stream through unchanged
    AVCodecID codecId = AV_CODEC_ID_NONE;
};

// Looks a name up in the fixed codec-name table (exact match). The table
// does not tell audio from video codecs. Nothing for a name not in it.
std::optional<CodecChoice> lookUpCodecName(std::string_view name);

}  // namespace core
