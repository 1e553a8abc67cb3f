#pragma once
// libvips steps shared by the picture set, the JPEG conversion and the
// display loader. They throw vips::VError; callers catch it at their edge.
#include <vips/vips8>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace core {

// The picture as 8-bit sRGB or grey without alpha, the form every JPEG output
// takes. CMYK is converted, alpha is flattened onto white, deeper samples are
// reduced to 8 bits; an ordinary JPEG passes through untouched.
vips::VImage jpegReady(vips::VImage picture);

// The picture scaled to exactly width x height (both > 0), each axis on its
// own scale. libvips rounds the size it computes, so the result is pinned to
// the requested size afterwards.
vips::VImage resizeExact(const vips::VImage& picture, int width, int height);

// 16-bit sums hold up to 257 rows of 255; beyond that libvips does the rest.
inline constexpr int kMaxBoxShrinkFactor = 257;

// The largest whole factor (at most kMaxBoxShrinkFactor) by which a width x height picture can be
// box-shrunk while still leaving at least twice every `targets` size; 1 when
// no target allows a factor of 2 or more. Targets with a 0 side are ignored.
int boxShrinkFactor(int width, int height, std::initializer_list<std::pair<int, int>> targets);

// The 8-bit picture (already in memory) averaged over blocks of
// factor x factor pixels, width / factor x height / factor in size; the last
// width % factor columns and height % factor rows, less than half a pixel of
// any size boxShrinkFactor allows, are left out, as libvips' own shrink does.
// The same prefilter libvips' resize applies first, but in one cache-friendly
// pass, and shared by all sizes made from one picture.
vips::VImage boxShrink(const vips::VImage& picture, int factor);

// The two halves of a box shrink, for code that sees the rows one by one:
// add one row of samples to running column sums, and turn the column sums of
// `factor` rows into one output row of `outWidth` pixels.
void addRowSums(uint16_t* sums, const uint8_t* line, size_t count);
void reduceColumnSums(const uint16_t* sums, int outWidth, int bands, int factor, uint8_t* out);

// Optimised Huffman tables make a JPEG some 7 to 30 % smaller at the same
// quality, but libjpeg-turbo gathers their statistics without SIMD: on a
// 12 MP picture that nearly triples the encoding time.
enum class HuffmanTables { Optimised, Standard };

// JPEG bytes without any metadata (no EXIF, no orientation, no ICC profile).
// Nothing for `quality` means the encoder's default; other values are held to 1..100.
std::string encodeJpeg(const vips::VImage& picture, std::optional<int> quality,
                       HuffmanTables tables = HuffmanTables::Optimised);

}  // namespace core
