/*
 * Maps the codec names the options accept to library codec ids by a linear search of a fixed
 * table, with "copy" checked before the table.
 */
#include "convert/codec_names.h"

#include <array>
#include <utility>

namespace core {

namespace {

// In the order the names are compared.
constexpr std::array<std::pair<std::string_view, AVCodecID>, 22> kCodecNames = {{
    {"mpeg1video", AV_CODEC_ID_MPEG1VIDEO},
    {"mpeg2video", AV_CODEC_ID_MPEG2VIDEO},
    {"mpeg4", AV_CODEC_ID_MPEG4},
    {"h263", AV_CODEC_ID_H263},
    {"msmpeg4", AV_CODEC_ID_MSMPEG4V3},
    {"msmpeg4v1", AV_CODEC_ID_MSMPEG4V1},
    {"msmpeg4v2", AV_CODEC_ID_MSMPEG4V2},
    {"wmv1", AV_CODEC_ID_WMV1},
    {"wmv2", AV_CODEC_ID_WMV2},
    {"rv10", AV_CODEC_ID_RV10},
    {"rv20", AV_CODEC_ID_RV20},
    {"mjpeg", AV_CODEC_ID_MJPEG},
    {"huffyuv", AV_CODEC_ID_HUFFYUV},
    {"aac", AV_CODEC_ID_AAC},
    {"mp3", AV_CODEC_ID_MP3},
    {"mp2", AV_CODEC_ID_MP2},
    {"ac3", AV_CODEC_ID_AC3},
    {"s16le", AV_CODEC_ID_PCM_S16LE},
    {"wmav1", AV_CODEC_ID_WMAV1},
    {"wmav2", AV_CODEC_ID_WMAV2},
    {"g726", AV_CODEC_ID_ADPCM_G726},
    {"vorbis", AV_CODEC_ID_VORBIS},
}};

}  // namespace

std::optional<CodecChoice> lookUpCodecName(std::string_view name) {
    // "copy" sets only the copy flag and carries no codec id.
    if (name == "copy") return CodecChoice{true, AV_CODEC_ID_NONE};
    // Exact, case-sensitive comparison, and the first matching entry wins; "msmpeg4" gives the
    // version 3 id, while "msmpeg4v1" and "msmpeg4v2" have entries of their own.
    for (const auto& [codecName, codecId] : kCodecNames) {
        if (codecName == name) return CodecChoice{false, codecId};
    }
    return std::nullopt;
}

}  // namespace core
