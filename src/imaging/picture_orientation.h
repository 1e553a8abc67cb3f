#pragma once
// What a camera says about a picture it made: the way up and the time it was
// taken. Read from the file's header (EXIF), without decoding pixels.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

// The clockwise quarter turn that shows the picture upright as its EXIF
// orientation asks: 3 gives 180, 6 gives 90, 8 gives 270. Every other value
// gives 0: a missing or normal orientation, and the mirrored ones (2, 4, 5,
// 7), which a quarter turn cannot undo and which stay as stored. HEIF and AVIF
// pictures always give 0: libheif applies their own rotation while decoding,
// and their EXIF orientation describes that same turn, so honouring it too
// would turn them twice. 0 as well for a file that is no readable picture.
int32_t uprightQuarterTurn(const std::filesystem::path& picture);

// When the picture was taken, as "YYYY-MM-DD HH:MM:SS" from its EXIF
// DateTimeOriginal (a TIFF's too); empty when it has none (or not in that form).
std::string pictureCaptureTime(const std::filesystem::path& picture);

// When the movie was recorded, as "YYYY-MM-DD HH:MM:SS" from its
// creation_time tag; empty when it has none.
std::string movieCaptureTime(const std::filesystem::path& movie);

// When a picture or movie was taken, in seconds since 1970 UTC, for
// ordering: a photo's EXIF DateTimeOriginal with its OffsetTimeOriginal, a
// movie's creation_time (UTC), or else the file's modification time, are
// instants whatever zone the computer is set to; an EXIF time without an
// offset is read as local time. Nothing when the file cannot be read at all.
std::optional<int64_t> mediaCaptureInstant(const std::filesystem::path& path);

}  // namespace core
