#pragma once
// Hostile inputs made at test time from good fixtures: files that declare
// sizes they do not hold, bombs that decompress to gigapixels, and damaged
// copies of good files.
#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

// A real 1-bit grey PNG of width x height, all black: a few tens of KB on
// disk for hundreds of megapixels decoded.
bool writePngBomb(const std::filesystem::path& path, uint32_t width, uint32_t height);

// The bytes of a JPEG with the size in its frame header replaced.
std::string withJpegSize(std::string jpeg, uint16_t width, uint16_t height);

// The bytes of a HEIF file (HEIC, AVIF) with the size in its image's
// spatial-extent ("ispe") property replaced.
std::string withHeifSize(std::string heif, uint32_t width, uint32_t height);

// Which sizes of an MJPEG AVI to change: the container's declaration, the
// frames' own, or both.
enum class DeclaredIn { Container, Frames, Both };

// The bytes of an MJPEG AVI with its declared frame size replaced.
std::string withAviSize(std::string avi, uint16_t width, uint16_t height, DeclaredIn where);

// The first `length` bytes of a file's content.
std::string truncated(const std::string& bytes, size_t length);

// The content with every `step`-th byte from `start` on inverted.
std::string bitFlipped(std::string bytes, size_t start, size_t step);

}  // namespace testing_support
