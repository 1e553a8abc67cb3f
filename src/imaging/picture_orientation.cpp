#include "imaging/picture_orientation.h"

#include "ffmpeg/ffmpeg_input.h"
#include "app/file_io.h"
#include "app/media_paths.h"
#include "app/text.h"
#include "imaging/exif_times.h"
#include "imaging/vips_runtime.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

namespace core {

namespace {

std::optional<vips::VImage> openHeader(const std::filesystem::path& picture) {
    if (!isRegularFile(picture) || !isPictureFile(fromPath(picture)) || !ensureVipsStarted()) return std::nullopt;
    try {
        return vips::VImage::new_from_file(picture.c_str());  // reads the header only
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

bool loadedByHeif(const vips::VImage& header) {
    if (header.get_typeof("vips-loader") != G_TYPE_STRING) return false;
    return std::string_view(header.get_string("vips-loader")).starts_with("heif");
}

// True when `text` starts with `pattern`, where '9' stands for any digit and
// every other character for itself.
bool matchesPattern(std::string_view text, std::string_view pattern) {
    if (text.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

std::string formatTime(const std::tm& time) {
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time) == 0) return {};
    return text;
}

std::string localTimeOf(std::time_t seconds) {
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    return formatTime(local);
}

// "2023-05-01T12:00:00.000000Z" (UTC, as movie files store it) in local time.
std::string localTimeFromUtcTag(std::string_view tag) {
    if (!matchesPattern(tag, "9999-99-99T99:99:99")) return {};
    std::tm utc{};
    const std::string text(tag.substr(0, 19));
    if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc)) return {};
    return localTimeOf(timegm(&utc));
}

const char* metadataValue(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

// A movie's creation_time tag (UTC), from the container or else its first stream that has one.
std::string movieCreationTag(const std::filesystem::path& movie) {
    const ffmpeg::OpenedInput opened = ffmpeg::openInput(movie.string(), nullptr);
    if (opened.status == ffmpeg::InputStatus::CannotOpen || !opened.context) return {};
    const AVFormatContext* context = opened.context.get();
    if (const char* tag = metadataValue(context->metadata, "creation_time")) return tag;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (const char* tag = metadataValue(context->streams[i]->metadata, "creation_time")) return tag;
    }
    return {};
}

}  // namespace

int32_t uprightQuarterTurn(const std::filesystem::path& picture) {
    const std::optional<vips::VImage> header = openHeader(picture);
    if (!header || loadedByHeif(*header)) return 0;
    try {
        if (header->get_typeof(VIPS_META_ORIENTATION) == 0) return 0;
        switch (header->get_int(VIPS_META_ORIENTATION)) {
            case 3: return 180;
            case 6: return 90;
            case 8: return 270;
            default: return 0;
        }
    } catch (const vips::VError&) {
        return 0;
    }
}

namespace {

// The EXIF capture time of a picture: a TIFF file's own structure, or the
// EXIF block libvips found in any other kind.
std::optional<ExifCaptureTime> pictureExifTime(const std::filesystem::path& picture) {
    if (!isRegularFile(picture) || !isPictureFile(fromPath(picture))) return std::nullopt;
    const std::u16string extension = lowerExtension(fromPath(picture));
    if (extension == u".tif" || extension == u".tiff") return exifCaptureTimeOfTiff(picture);
    const std::optional<vips::VImage> header = openHeader(picture);
    if (!header || header->get_typeof(VIPS_META_EXIF_NAME) == 0) return std::nullopt;
    try {
        size_t length = 0;
        const void* data = header->get_blob(VIPS_META_EXIF_NAME, &length);
        return exifCaptureTimeOfBlock(std::string_view(static_cast<const char*>(data), length));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

// "YYYY:MM:DD HH:MM:SS" (EXIF) or "YYYY-MM-DDTHH:MM:SS" (a movie's tag) as calendar fields.
std::optional<std::tm> calendarTime(std::string_view text) {
    if (!matchesPattern(text, "9999:99:99 99:99:99") && !matchesPattern(text, "9999-99-99T99:99:99")) {
        return std::nullopt;
    }
    const auto number = [&text](size_t at, size_t length) { return std::stoi(std::string(text.substr(at, length))); };
    std::tm time{};
    time.tm_year = number(0, 4) - 1900;
    time.tm_mon = number(5, 2) - 1;
    time.tm_mday = number(8, 2);
    time.tm_hour = number(11, 2);
    time.tm_min = number(14, 2);
    time.tm_sec = number(17, 2);
    time.tm_isdst = -1;
    return time;
}

std::optional<int64_t> movieCaptureInstant(const std::filesystem::path& movie) {
    const std::string tag = movieCreationTag(movie);
    std::optional<std::tm> utc = calendarTime(tag);
    if (!utc) return std::nullopt;
    return static_cast<int64_t>(timegm(&*utc));
}

std::optional<int64_t> pictureCaptureInstant(const std::filesystem::path& picture) {
    const std::optional<ExifCaptureTime> taken = pictureExifTime(picture);
    if (!taken) return std::nullopt;
    std::optional<std::tm> time = calendarTime(taken->dateTime);
    if (!time) return std::nullopt;
    // With its offset the time is an instant; without, it is the clock of
    // wherever the photo was taken, read as this computer's local time.
    if (taken->offsetMinutes) return static_cast<int64_t>(timegm(&*time)) - int64_t{*taken->offsetMinutes} * 60;
    const std::time_t local = std::mktime(&*time);
    if (local == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(local);
}

}  // namespace

std::string pictureCaptureTime(const std::filesystem::path& picture) {
    const std::optional<ExifCaptureTime> taken = pictureExifTime(picture);
    if (!taken || !matchesPattern(taken->dateTime, "9999:99:99 99:99:99")) return {};
    std::string value = taken->dateTime.substr(0, 19);
    value[4] = '-';
    value[7] = '-';
    return value;
}

std::string movieCaptureTime(const std::filesystem::path& movie) { return localTimeFromUtcTag(movieCreationTag(movie)); }

std::optional<int64_t> mediaCaptureInstant(const std::filesystem::path& path) {
    const MediaKind kind = mediaKindOf(fromPath(path));
    const std::optional<int64_t> taken = kind == MediaKind::Picture ? pictureCaptureInstant(path)
                                         : kind == MediaKind::Movie ? movieCaptureInstant(path)
                                                                    : std::nullopt;
    if (taken) return taken;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(modified);
    return static_cast<int64_t>(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
}

}  // namespace core
