#include "imaging/frame_grabber.h"

#include "app/ffmpeg_handles.h"
#include "app/ffmpeg_log.h"
#include "app/media_limits.h"
#include "imaging/bmp_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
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

// The frame as BMP pixel data: B, G, R rows bottom-up, each padded to a
// multiple of 4 bytes. Empty when the frame's format cannot be converted.
std::string bottomUpBgrRows(const AVFrame& frame) {
    const int width = frame.width;
    const int height = frame.height;
    ScalerPtr scaler(sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format), width, height,
                                    AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler) return {};
    // Use the movie's own colour matrix and range where it states them.
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame.format);
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(frame.colorspace), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    // One full-size copy: scaled top-down with a little slack at the end
    // (the scaler's vector code may write a few bytes past the last row),
    // then turned bottom-up in place, a row at a time.
    const uint32_t stride = bmpRowStride(width);
    const size_t pixelBytes = static_cast<size_t>(stride) * height;
    std::string rows(pixelBytes + 64, '\0');
    uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(rows.data()), nullptr, nullptr, nullptr};
    int destinationStride[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, destination, destinationStride) != height) {
        return {};
    }
    rows.resize(pixelBytes);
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
    return rows;
}

bool writeBmp(const std::filesystem::path& path, const AVFrame& frame) {
    const std::string rows = bottomUpBgrRows(frame);
    if (rows.empty()) return false;
    const std::string header = bmpHeader(frame.width, frame.height, static_cast<uint32_t>(rows.size()));
    bool written = false;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(header.data(), static_cast<std::streamsize>(header.size()));
            out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
            out.close();
            written = !out.fail();
        }
    }
    std::error_code ignored;
    if (!written) std::filesystem::remove(path, ignored);
    return written;
}

}  // namespace

int FrameGrabber::grabFrame(const std::filesystem::path& movie, const std::filesystem::path& bmpPath) {
    return grab(movie, bmpPath) == GrabOutcome::CannotOpen ? -1 : 0;
}

GrabOutcome FrameGrabber::grab(const std::filesystem::path& movie, const std::filesystem::path& bmpPath) {
    if (movie.empty()) return GrabOutcome::CannotOpen;
    routeFfmpegLog();

    ffmpeg::Dictionary options;
    ffmpeg::allowLocalFilesOnly(options);
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, movie.c_str(), nullptr, options.address()) < 0) return GrabOutcome::CannotOpen;
    const ffmpeg::InputContextPtr format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return GrabOutcome::CannotOpen;

    const AVCodec* decoder = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder) return GrabOutcome::CannotOpen;
    const AVStream* stream = format->streams[streamIndex];

    // A movie that declares frames above the limit is not decoded at all;
    // the decoder also refuses any larger frame that turns up later.
    if (exceedsPixelLimit(stream->codecpar->width, stream->codecpar->height, kMaxMovieFramePixels)) {
        return GrabOutcome::CannotOpen;
    }
    const CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return GrabOutcome::CannotOpen;
    codec->max_pixels = kMaxMovieFramePixels;
    // One thread: frame threading would hold the first frame back until
    // several packets have been sent.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return GrabOutcome::CannotOpen;

    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return GrabOutcome::Failed;

    bool errors = false;
    // Takes the next decoded frame, if one is ready, and writes it.
    auto receive = [&]() -> std::optional<GrabOutcome> {
        const int result = avcodec_receive_frame(codec.get(), frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return std::nullopt;
        if (result < 0) {
            errors = true;
            return std::nullopt;
        }
        return writeBmp(bmpPath, *frame) ? GrabOutcome::FrameWritten : GrabOutcome::Failed;
    };

    for (;;) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            if (read != AVERROR_EOF) errors = true;
            break;
        }
        if (packet->stream_index == streamIndex) {
            // A damaged packet is skipped; a later one may still decode.
            if (avcodec_send_packet(codec.get(), packet.get()) < 0) errors = true;
            av_packet_unref(packet.get());
            if (auto outcome = receive()) return *outcome;
        } else {
            av_packet_unref(packet.get());
        }
    }
    // The end of the file: drain what the decoder still holds.
    if (avcodec_send_packet(codec.get(), nullptr) >= 0) {
        if (auto outcome = receive()) return *outcome;
    }
    return errors ? GrabOutcome::Failed : GrabOutcome::NoFrame;
}

}  // namespace core
