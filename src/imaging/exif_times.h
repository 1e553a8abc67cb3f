#pragma once
// The capture time a camera writes into EXIF, read from the TIFF structure
// that holds it: the "exif-data" block libvips gives for JPEG, HEIC, AVIF,
// WebP and PNG, or a TIFF file itself (whose EXIF libvips leaves unread).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct ExifCaptureTime {
    std::string dateTime;            // DateTimeOriginal, "YYYY:MM:DD HH:MM:SS"
    std::optional<int> offsetMinutes;  // OffsetTimeOriginal ("+09:00") when given and well-formed
};

// Reads `length` bytes of the TIFF structure at `offset`; fewer (or none)
// past its end.
using TiffBytes = std::function<std::string(uint64_t offset, size_t length)>;

// DateTimeOriginal and OffsetTimeOriginal of the Exif IFD that IFD0 points
// to; nothing when the structure is no TIFF or holds no capture time.
std::optional<ExifCaptureTime> readExifCaptureTime(const TiffBytes& bytes);

// The same from an EXIF block (with or without its "Exif\0\0" lead).
std::optional<ExifCaptureTime> exifCaptureTimeOfBlock(std::string_view block);

// The same from a TIFF file, reading only the parts it needs.
std::optional<ExifCaptureTime> exifCaptureTimeOfTiff(const std::filesystem::path& file);

}  // namespace core
