/*
 * Turns decoded pictures clockwise by 90, 180 or 270 degrees, plane by plane and one byte at a
 * time. canTurn admits only formats whose every sample is one byte and whose planes can be walked
 * as plain grids. turnPicture checks the format and the swapped size, derives each plane's
 * dimensions from the chroma shift, and has turnPlane fill the target row by row.
 */
#include "convert/picture_turn.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace core {

namespace {

struct Plane {
    const uint8_t* data;
    int stride;
    int width;
    int height;
};

// One plane turned; (row, column) of the target reads the source where the turn puts it.
void turnPlane(const Plane& from, uint8_t* to, int toStride, int degrees) {
    const int toWidth = degrees == 180 ? from.width : from.height;
    const int toHeight = degrees == 180 ? from.height : from.width;
    for (int row = 0; row < toHeight; ++row) {
        uint8_t* line = to + static_cast<ptrdiff_t>(row) * toStride;
        for (int column = 0; column < toWidth; ++column) {
            int sourceRow = 0;
            int sourceColumn = 0;
            // Example for 90 degrees with a 4-wide, 2-high source: the target is 2 wide and 4
            // high, and target (0,0) reads source row 1, column 0, the bottom-left corner, which a
            // clockwise turn moves to the top-left.
            if (degrees == 90) {
                sourceRow = from.height - 1 - column;
                sourceColumn = row;
            } else if (degrees == 270) {
                sourceRow = column;
                sourceColumn = from.width - 1 - row;
            } else {
                sourceRow = from.height - 1 - row;
                sourceColumn = from.width - 1 - column;
            }
            line[column] = from.data[static_cast<ptrdiff_t>(sourceRow) * from.stride + sourceColumn];
        }
    }
}

}  // namespace

bool canTurn(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // Equal subsampling in both directions keeps a turned chroma plane the right shape for the
    // same format; 4:2:2 formats are refused.
    if (!descriptor || descriptor->log2_chroma_w != descriptor->log2_chroma_h) return false;
    if (descriptor->nb_components > 1 && !(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    if (descriptor->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) return false;
    for (int i = 0; i < descriptor->nb_components; ++i) {
        if (descriptor->comp[i].depth != 8 || descriptor->comp[i].step != 1) return false;
    }
    return true;
}

bool turnPicture(const AVFrame& source, AVFrame& target, int degrees) {
    const auto format = static_cast<AVPixelFormat>(source.format);
    if (target.format != source.format || !canTurn(format)) return false;
    const bool quarter = degrees == 90 || degrees == 270;
    if (!quarter && degrees != 180) return false;
    if (target.width != (quarter ? source.height : source.width) ||
        target.height != (quarter ? source.width : source.height)) {
        return false;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const int planes = av_pix_fmt_count_planes(format);
    for (int plane = 0; plane < planes; ++plane) {
        // Only planes 1 and 2 are subsampled; plane 0 and any fourth (alpha) plane use the full
        // picture size.
        const bool chroma = plane == 1 || plane == 2;
        const int shift = chroma ? descriptor->log2_chroma_w : 0;
        // Chroma planes are rounded up, as the library sizes them.
        const int width = -((-source.width) >> shift);
        // The width's shift serves for the height too, since canTurn required both shifts to be
        // equal.
        const int height = -((-source.height) >> shift);
        turnPlane({source.data[plane], source.linesize[plane], width, height}, target.data[plane],
                  target.linesize[plane], degrees);
    }
    return true;
}

}  // namespace core
