/*
 * Converts decoded pictures to the fixed target size and pixel format given at construction, and
 * passes pictures already in that form through untouched. convert() allocates one target frame on
 * first need and reuses it. It rebuilds the libswscale context whenever the incoming width, height
 * or format differs from the source it was last prepared for. The scaler and target therefore
 * persist across calls, and each scaled result is overwritten by the next one.
 */
#include "convert/picture_scaler.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace core {

PictureScaler::PictureScaler(int width, int height, AVPixelFormat format, int flags)
    : m_width(width), m_height(height), m_format(format), m_flags(flags) {}

bool PictureScaler::needed(int width, int height, AVPixelFormat format) const {
    return width != m_width || height != m_height || format != m_format;
}

bool PictureScaler::allocateTarget() {
    m_target.reset(av_frame_alloc());
    if (!m_target) return false;
    m_target->format = m_format;
    m_target->width = m_width;
    m_target->height = m_height;
    return av_frame_get_buffer(m_target.get(), 0) >= 0;
}

bool PictureScaler::prepareSource(int width, int height, AVPixelFormat format) {
    m_sourceWidth = width;
    m_sourceHeight = height;
    m_sourceFormat = format;
    m_scaler.reset(sws_alloc_context());
    if (!m_scaler) return false;
    SwsContext* context = m_scaler.get();
    av_opt_set_int(context, "srcw", width, 0);
    av_opt_set_int(context, "srch", height, 0);
    av_opt_set_int(context, "src_format", format, 0);
    av_opt_set_int(context, "dstw", m_width, 0);
    av_opt_set_int(context, "dsth", m_height, 0);
    av_opt_set_int(context, "dst_format", m_format, 0);
    av_opt_set_int(context, "sws_flags", m_flags, 0);
    // Slices of one picture are scaled in parallel; the result is the same.
    av_opt_set_int(context, "threads", 0, 0);
    // On a failed init the context is dropped, so the next convert() sees no scaler and tries
    // preparation again rather than scaling with a half-set context.
    if (sws_init_context(context, nullptr, nullptr) >= 0) return true;
    m_scaler.reset();
    return false;
}

AVFrame* PictureScaler::convert(AVFrame* picture) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    // A picture already in target form needs neither allocation nor scaling: with a 640x360
    // yuv420p target, a 640x360 yuv420p picture comes back as the same pointer.
    if (!needed(picture->width, picture->height, format)) return picture;
    if (!m_target && !allocateTarget()) return nullptr;
    // The decoder may change size mid-stream; the scaler follows it.
    if (!m_scaler || picture->width != m_sourceWidth || picture->height != m_sourceHeight ||
        format != m_sourceFormat) {
        if (!prepareSource(picture->width, picture->height, format)) return nullptr;
    }
    // The encoder may still hold the previous scaled picture.
    if (av_frame_make_writable(m_target.get()) < 0) return nullptr;
    if (sws_scale_frame(m_scaler.get(), m_target.get(), picture) < 0) return nullptr;
    // The scaled copy keeps the source's field layout, so interlaced pictures stay marked as such
    // for the encoder.
    m_target->interlaced_frame = picture->interlaced_frame;
    m_target->top_field_first = picture->top_field_first;
    return m_target.get();
}

}  // namespace core
