#pragma once
// Brings decoded pictures to one size and pixel format with libswscale,
// following a source whose size or format changes mid-stream. Shared by the
// FLV conversion and the web video. Used by one thread.
#include "ffmpeg/ffmpeg_handles.h"

namespace core {

class PictureScaler {
public:
    // The target form; `flags` are libswscale's (SWS_BICUBIC, ...).
    PictureScaler(int width, int height, AVPixelFormat format, int flags);

    // True when pictures of this form must be scaled or converted.
    bool needed(int width, int height, AVPixelFormat format) const;
    // Allocates the picture that receives the scaled copies; false when memory ran out.
    bool allocateTarget();
    // Makes the scaler for sources of this form; false when libswscale cannot.
    bool prepareSource(int width, int height, AVPixelFormat format);

    // `picture` itself when it already has the target form, else its scaled
    // copy (valid until the next call); null when scaling failed.
    AVFrame* convert(AVFrame* picture);

private:
    int m_width;
    int m_height;
    AVPixelFormat m_format;
    int m_flags;
    ffmpeg::ScalerPtr m_scaler;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    AVPixelFormat m_sourceFormat = AV_PIX_FMT_NONE;
    ffmpeg::FramePtr m_target;
};

}  // namespace core
