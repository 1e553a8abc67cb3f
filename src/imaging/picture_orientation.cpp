/*
 * Reads capture details from media files: pictures' EXIF orientation and DateTimeOriginal from a
 * libvips header, and movies' creation_time through FFmpeg. Times come out as local "YYYY-MM-DD
 * HH:MM:SS" text. mediaCaptureTime picks the reader by media kind and falls back to the file's
 * modification time when that gives nothing.
 */
#include "imaging/picture_orientation.h"

#include "ffmpeg/ffmpeg_input.h"
#include "app/file_io.h"
#include "app/media_paths.h"
#include "app/text.h"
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
    // A missing or non-string vips-loader field counts as not HEIF, rather than reading a field
    // that is not there.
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
    // strftime returns 0 when the text does not fit in 32 characters, which gives an empty result.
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
    // Only the first 19 characters are parsed, so the fraction and the trailing Z are dropped.
    // timegm reads the fields as UTC, and localtime_r shifts them to the computer's zone.
    if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc)) return {};
    return localTimeOf(timegm(&utc));
}

const char* metadataValue(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

}  // namespace

int32_t uprightQuarterTurn(const std::filesystem::path& picture) {
    const std::optional<vips::VImage> header = openHeader(picture);
    if (!header || loadedByHeif(*header)) return 0;
    try {
        // get_typeof returns 0 for a field the header lacks, so such a picture counts as unturned.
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

std::string pictureCaptureTime(const std::filesystem::path& picture) {
    const std::optional<vips::VImage> header = openHeader(picture);
    static constexpr const char* kField = "exif-ifd2-DateTimeOriginal";
    // libvips keeps EXIF values as reference-counted strings, not plain ones.
    if (!header || header->get_typeof(kField) == 0) return {};
    try {
        // libvips gives "2023:05:01 12:00:00 (2023:05:01 12:00:00, ASCII, 20 components, 20 bytes)".
        std::string value = header->get_string(kField);
        // A value that does not start with a full date and time, such as a blank or partly blank
        // field, gives empty.
        if (!matchesPattern(value, "9999:99:99 99:99:99")) return {};
        value.resize(19);
        // After cutting to "2023:05:01 12:00:00", the colons at positions 4 and 7 become dashes,
        // giving "2023-05-01 12:00:00"; the time's colons stay.
        value[4] = '-';
        value[7] = '-';
        return value;
    } catch (const vips::VError&) {
        return {};
    }
}

std::string movieCaptureTime(const std::filesystem::path& movie) {
    const ffmpeg::OpenedInput opened = ffmpeg::openInput(movie.string(), nullptr);
    // An input that cannot be opened, or opens without a context, has no tags to read.
    if (opened.status == ffmpeg::InputStatus::CannotOpen || !opened.context) return {};
    const AVFormatContext* context = opened.context.get();
    // The container's own tag wins, and the streams are searched only without it. The first stream
    // carrying a tag decides, even if its text does not parse.
    if (const char* tag = metadataValue(context->metadata, "creation_time")) return localTimeFromUtcTag(tag);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (const char* tag = metadataValue(context->streams[i]->metadata, "creation_time")) {
            return localTimeFromUtcTag(tag);
        }
    }
    return {};
}

std::string mediaCaptureTime(const std::filesystem::path& path) {
    const MediaKind kind = mediaKindOf(fromPath(path));
    // Files of any other kind go straight to the modification time.
    std::string taken = kind == MediaKind::Picture ? pictureCaptureTime(path)
                        : kind == MediaKind::Movie ? movieCaptureTime(path)
                                                   : std::string();
    if (!taken.empty()) return taken;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return {};
    // file_clock is converted to system_clock so that time_t, and from it local time, can be
    // taken.
    const auto system = std::chrono::file_clock::to_sys(modified);
    return localTimeOf(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
}

}  // namespace core
