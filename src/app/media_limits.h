#pragma once
// Limits on what the program agrees to decode. Pictures and movies come from
// anywhere; a few kilobytes can declare a picture that needs gigabytes once
// decoded, so sizes are checked from the header, before any pixel is made.
#include <cstdint>

namespace core {

// Pictures above this are treated like unreadable ones. 250 megapixels is
// above every camera in use (the largest sensors give about 200 MP) and keeps
// the one decoded copy a turned picture needs under 1 GB (4 bytes a pixel).
inline constexpr int64_t kMaxPicturePixels = 250'000'000;

// Movie frames above this are refused by the converter and the still grab.
// 8K video is 33 MP; twice that leaves room for any real movie while one
// decoded frame and its colour-converted copy stay near 400 MB.
inline constexpr int64_t kMaxMovieFramePixels = 67'108'864;  // 8192 x 8192

// True when a declared width x height is above `limit` pixels. Sizes that are
// not known yet (0 or less) are left to the decoder, which has its own limit.
inline bool exceedsPixelLimit(int64_t width, int64_t height, int64_t limit) {
    return width > 0 && height > 0 && width * height > limit;
}

}  // namespace core
