#include "imaging/frame_grabber.h"

#include "ffmpeg/display_rotation.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "ffmpeg/ffmpeg_input.h"
#include "ffmpeg/ffmpeg_log.h"
#include "app/media_limits.h"
#include "imaging/bmp_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {

namespace {

using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::ScalerPtr;

bool isFullRangeFormat(int format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

bool isFullRange(const AVFrame& frame) {
    return frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame.format);
}

// The matrix swscale reads the frame with (sws_getCoefficients): the one the
// frame states, BT.601 for the unstated ones.
ColourMatrix matrixOf(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_RGB:  // swscale's table gives BT.709 for these two
        case AVCOL_SPC_BT709:
            return ColourMatrix::Bt709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return ColourMatrix::Bt2020;
        case AVCOL_SPC_FCC:
        case AVCOL_SPC_SMPTE240M:
            return ColourMatrix::Other;
        default:
            return ColourMatrix::Bt601;
    }
}

// The frame as top-down B, G, R rows of `stride` bytes (a multiple of 4, as
// BMP rows are), with a little slack at the end: the scaler's vector code may
// write a few bytes past the last row. Empty when the frame's format cannot be
// converted.
std::string topDownBgrRows(const AVFrame& frame, uint32_t stride) {
    const int width = frame.width;
    const int height = frame.height;
    ScalerPtr scaler(sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format), width, height,
                                    AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler) return {};
    // Use the movie's own colour matrix and range where it states them.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(frame.colorspace), isFullRange(frame) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::string rows(static_cast<size_t>(stride) * height + 64, '\0');
    uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(rows.data()), nullptr, nullptr, nullptr};
    int destinationStride[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, destination, destinationStride) != height) {
        return {};
    }
    rows.resize(static_cast<size_t>(stride) * height);
    return rows;
}

// Turns top-down rows bottom-up in place, a row at a time, and clears each
// row's padding.
void makeBottomUp(std::string& rows, int width, int height, uint32_t stride) {
    std::string spare(stride, '\0');
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        char* upper = rows.data() + static_cast<size_t>(top) * stride;
        char* lower = rows.data() + static_cast<size_t>(bottom) * stride;
        std::copy(upper, upper + stride, spare.data());
        std::copy(lower, lower + stride, upper);
        std::copy(spare.data(), spare.data() + stride, lower);
    }
    const size_t padding = stride - static_cast<size_t>(width) * 3;
    for (int y = 0; padding > 0 && y < height; ++y) {
        std::fill_n(rows.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(width) * 3, padding, '\0');
    }
}

// The top-down picture turned clockwise by `angle` (90, 180 or 270), as
// bottom-up BMP rows of the turned size.
std::string turnedBottomUpRows(const std::string& topDown, int width, int height, uint32_t stride, int32_t angle) {
    const bool swap = angle == 90 || angle == 270;
    const int turnedWidth = swap ? height : width;
    const int turnedHeight = swap ? width : height;
    const uint32_t turnedStride = bmpRowStride(turnedWidth);
    std::string rows(static_cast<size_t>(turnedStride) * turnedHeight, '\0');
    for (int y = 0; y < turnedHeight; ++y) {
        char* out = rows.data() + static_cast<size_t>(turnedHeight - 1 - y) * turnedStride;
        for (int x = 0; x < turnedWidth; ++x, out += 3) {
            const int sourceX = angle == 90 ? y : angle == 180 ? width - 1 - x : width - 1 - y;
            const int sourceY = angle == 90 ? height - 1 - x : angle == 180 ? height - 1 - y : x;
            const char* in = topDown.data() + static_cast<size_t>(sourceY) * stride + static_cast<size_t>(sourceX) * 3;
            std::copy(in, in + 3, out);
        }
    }
    return rows;
}

// Writes the frame turned clockwise by `angle` as the BMP file.
bool writeBmp(const std::filesystem::path& path, const AVFrame& frame, int32_t angle) {
    const uint32_t stride = bmpRowStride(frame.width);
    std::string rows = topDownBgrRows(frame, stride);
    if (rows.empty()) return false;
    if (angle == 90 || angle == 180 || angle == 270) {
        const bool swap = angle != 180;
        return writeBmpFile(path, swap ? frame.height : frame.width, swap ? frame.width : frame.height,
                            turnedBottomUpRows(rows, frame.width, frame.height, stride, angle));
    }
    makeBottomUp(rows, frame.width, frame.height, stride);
    return writeBmpFile(path, frame.width, frame.height, rows);
}

// The movie opened with a decoder for its best video stream.
struct VideoSource {
    ffmpeg::InputContextPtr format;
    CodecContextPtr codec;
    int streamIndex = -1;
};

std::optional<VideoSource> openVideoSource(const std::filesystem::path& movie, const StopFlag* stop) {
    VideoSource source;
    ffmpeg::OpenedInput opened = ffmpeg::openInput(movie.string(), stop);
    if (opened.status != ffmpeg::InputStatus::Opened) return std::nullopt;
    source.format = std::move(opened.context);
    const AVCodec* decoder = nullptr;
    source.streamIndex = ffmpeg::bestStream(source.format.get(), AVMEDIA_TYPE_VIDEO, &decoder);
    if (source.streamIndex < 0 || !decoder) return std::nullopt;
    const AVStream* stream = source.format->streams[source.streamIndex];
    // A movie that declares frames above the limit is not decoded at all;
    // the decoder also refuses any larger frame that turns up later.
    if (exceedsPixelLimit(stream->codecpar->width, stream->codecpar->height, kMaxMovieFramePixels)) {
        return std::nullopt;
    }
    source.codec = ffmpeg::decoderFor(stream);
    if (!source.codec) return std::nullopt;
    source.codec->max_pixels = kMaxMovieFramePixels;
    // One thread: frame threading would hold the first frame back until
    // several packets have been sent.
    source.codec->thread_count = 1;
    if (avcodec_open2(source.codec.get(), decoder, nullptr) < 0) return std::nullopt;
    return source;
}

// Reads packets until the decoder gives its first frame; `errors` tells
// whether reading or decoding failed on the way. Null at the end of the file.
AVFrame* decodeFirstFrame(VideoSource& source, AVPacket* packet, AVFrame* frame, bool& errors) {
    AVCodecContext* codec = source.codec.get();
    // Takes the next decoded frame, if one is ready.
    const auto receive = [&]() -> AVFrame* {
        const int result = avcodec_receive_frame(codec, frame);
        if (result >= 0) return frame;
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) errors = true;
        return nullptr;
    };
    for (;;) {
        const int read = av_read_frame(source.format.get(), packet);
        if (read < 0) {
            if (read != AVERROR_EOF) errors = true;
            break;
        }
        const bool ours = packet->stream_index == source.streamIndex;
        // A damaged packet is skipped; a later one may still decode.
        if (ours && avcodec_send_packet(codec, packet) < 0) errors = true;
        av_packet_unref(packet);
        if (ours) {
            if (AVFrame* decoded = receive()) return decoded;
        }
    }
    // The end of the file: drain what the decoder still holds.
    if (avcodec_send_packet(codec, nullptr) >= 0) return receive();
    return nullptr;
}

}  // namespace

int FrameGrabber::grabFrame(const std::filesystem::path& movie, const std::filesystem::path& bmpPath) {
    return grab(movie, bmpPath) == GrabOutcome::CannotOpen ? -1 : 0;
}

GrabOutcome FrameGrabber::grab(const std::filesystem::path& movie, const std::filesystem::path& bmpPath,
                               const StopFlag* stop) {
    if (movie.empty()) return GrabOutcome::CannotOpen;
    routeFfmpegLog();
    std::optional<VideoSource> source = openVideoSource(movie, stop);
    if (!source) return GrabOutcome::CannotOpen;
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return GrabOutcome::Failed;
    bool errors = false;
    if (const AVFrame* first = decodeFirstFrame(*source, packet.get(), frame.get(), errors)) {
        // A phone's portrait movie stores landscape frames and a rotation: the still shows it upright.
        const int32_t angle = ffmpeg::displayQuarterTurn(source->format->streams[source->streamIndex]);
        if (!writeBmp(bmpPath, *first, angle)) return GrabOutcome::Failed;
        m_lastColours = {matrixOf(*first), isFullRange(*first)};
        return GrabOutcome::FrameWritten;
    }
    return errors ? GrabOutcome::Failed : GrabOutcome::NoFrame;
}

int32_t movieQuarterTurn(const std::filesystem::path& movie) {
    routeFfmpegLog();
    const ffmpeg::OpenedInput opened = ffmpeg::openInput(movie.string(), nullptr);
    if (opened.status != ffmpeg::InputStatus::Opened) return 0;
    const int stream = ffmpeg::bestStream(opened.context.get(), AVMEDIA_TYPE_VIDEO);
    return stream < 0 ? 0 : ffmpeg::displayQuarterTurn(opened.context->streams[stream]);
}

}  // namespace core
