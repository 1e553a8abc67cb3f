#pragma once
// Re-encoding a picture file as a JPEG file, used to turn a grabbed movie
// frame (BMP) into a still picture.
#include <filesystem>

namespace core {

// Decodes `source` (JPEG, BMP or any other format libvips reads) and writes it
// to `target` as JPEG at the encoder's default quality, without metadata.
// The target is replaced in one step, so a failure leaves an earlier file as
// it was. False when the source cannot be decoded or the target not written.
bool convertPictureToJpeg(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace core
