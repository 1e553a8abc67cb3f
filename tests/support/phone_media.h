#pragma once
// Pictures and movies as phones and cameras make them: stored on their side
// with an EXIF orientation, HEIC with its own rotation, transparent PNG,
// movies whose display matrix turns them. Every fixture shows one bright block
// in the top-left corner once it is upright, so a check can tell which way
// up a result is (brightCorner).
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// The upright picture (`width` x `height`, dark with a bright top-left
// block) stored turned so that a viewer must turn it clockwise by
// `displayTurn` (0, 90, 180, 270), with the EXIF orientation that says so
// (1, 6, 3, 8). The format comes from the extension (.jpg, .png, .webp, .tif,
// .gif, .heic, .avif); `orientation` overrides the tag written.
bool writeStoredPicture(const std::filesystem::path& path, int width, int height, int displayTurn,
                        std::optional<int> orientation = std::nullopt);

// A HEIC as an iPhone writes it: the pixels stored on their side, an irot
// box that turns them upright by `displayTurn`, and an EXIF orientation tag
// that says the same again.
bool writeRotatedHeic(const std::filesystem::path& path, int width, int height, int displayTurn);

// An EXIF block ("Exif\0\0" and a little-endian TIFF structure) holding only
// DateTimeOriginal, `taken` in EXIF's "YYYY:MM:DD HH:MM:SS" form, for
// libvips' "exif-data" field.
std::string exifWithCaptureTime(const std::string& taken);

// A PNG of the upright picture with an alpha channel: its bottom-right
// quarter fully transparent (black underneath).
bool writeTransparentPng(const std::filesystem::path& path, int width, int height);

// A movie whose upright picture is `width` x `height` (dark, bright top-left
// block), stored turned as a phone stores it, with a display matrix that
// turns it clockwise by `displayTurn`. The container comes from the
// extension (.mp4, .mov, .3gp; .webm and .mkv carry no matrix: use 0);
// `videoCodec` is an ffmpeg encoder name.
bool writeStoredMovie(const std::filesystem::path& path, int width, int height, int displayTurn,
                      const std::string& videoCodec = "libx264", const std::string& audioCodec = "aac");

// Sets the display matrix of an MP4/MOV file's video track (its tkhd boxes
// with a picture size) to a clockwise turn of `displayTurn`.
bool setMovieDisplayTurn(const std::filesystem::path& path, int displayTurn);

enum class BrightCorner { TopLeft, TopRight, BottomRight, BottomLeft, None };
// The corner of a decoded picture (any format libvips reads) whose 1/4 x 1/4
// area is clearly the brightest.
BrightCorner brightCorner(const std::filesystem::path& picture);
std::string cornerName(BrightCorner corner);

// width x height of a decoded picture, 0 x 0 when it cannot be read.
std::pair<int, int> pictureDimensions(const std::filesystem::path& picture);

}  // namespace testing_support
