#include "convert/movie_original.h"

#include "ffmpeg/ffmpeg_input.h"
#include "convert/muxer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace core {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Keys the muxer writes itself from the output's own format; copied over
// they would only restate the source's container as text.
bool isContainerKey(std::string_view key) {
    return key == "major_brand" || key == "minor_version" || key == "compatible_brands";
}

bool hasPrivateKey(const AVDictionary* metadata) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (isPrivateMetadataKey(entry->key)) return true;
    }
    return false;
}

// The metadata without its private and container keys. `appleKeys` is set
// when a key of the QuickTime key list (com.apple.…) remains, which the MOV
// muxer writes only when asked to.
void copyPublicMetadata(const AVDictionary* from, AVDictionary** to, bool* appleKeys) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (isPrivateMetadataKey(entry->key) || isContainerKey(entry->key)) continue;
        if (appleKeys && std::string_view(entry->key).starts_with("com.")) *appleKeys = true;
        av_dict_set(to, entry->key, entry->value, 0);
    }
}

// Video, audio and subtitles are the movie; data streams (timed metadata such
// as a phone's per-second position) and attachments are left out.
bool isKeptStream(const AVStream* stream) {
    const AVMediaType type = stream->codecpar->codec_type;
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

bool hasUnshownPlaceBoxes(const fs::path& movie);

// Whether the remux would change anything: a private key anywhere, a box
// that may hold one unseen, or a stream it leaves out.
bool needsCleaning(const AVFormatContext* input, const fs::path& movie) {
    if (hasPrivateKey(input->metadata)) return true;
    if (std::string_view(input->iformat->name).find("mov") != std::string_view::npos && hasUnshownPlaceBoxes(movie)) {
        return true;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (!isKeptStream(stream) || hasPrivateKey(stream->metadata)) return true;
    }
    return false;
}

// Boxes of an MP4 or MOV file that FFmpeg does not show as metadata but
// that may hold a place: 3GPP "loci", XMP packets (in "XMP_" or a "uuid"
// box), or any top-level "meta" or "uuid" box. Only the box headers and the
// "moov" box (the index, small beside the media) are read.
bool hasUnshownPlaceBoxes(const fs::path& movie) {
    std::ifstream in(movie, std::ios::binary);
    constexpr uint64_t kMaxIndexBytes = 64ull << 20;
    uint64_t at = 0;
    for (int boxes = 0; in && boxes < 10000; ++boxes) {
        unsigned char header[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(header), 8)) return false;
        uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) return false;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
            headerSize = 16;
        }
        if (type == "meta" || type == "uuid") return true;
        if (type == "moov") {
            if (size == 0 || size < headerSize || size - headerSize > kMaxIndexBytes) return true;  // cannot tell: clean it
            std::string index(size - headerSize, '\0');
            if (!in.read(index.data(), static_cast<std::streamsize>(index.size()))) return true;
            for (std::string_view mark : {"loci", "XMP_", "xmpmeta", "\xA9xyz"}) {
                if (index.find(mark) != std::string::npos) return true;
            }
        }
        if (size == 0 || size < headerSize) return false;  // to the end of the file, or damaged
        at += size;
    }
    return false;
}

OriginalCopy byteCopy(const fs::path& source, const fs::path& target) {
    std::error_code error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (!error) return {OriginalCopy::Outcome::Copied, {}};
    // The copy's own error is the reason; removing what it left must not replace it.
    std::error_code ignored;
    fs::remove(target, ignored);
    return {OriginalCopy::Outcome::Failed, "Could not copy the movie: " + error.message()};
}

// The stream's codec tag when the output container knows it for that codec
// (so that HEVC stays "hvc1", which Apple's players need), else none: the
// muxer picks its own.
uint32_t keptCodecTag(const AVOutputFormat* format, const AVCodecParameters* codec) {
    if (!format->codec_tag) return codec->codec_tag;
    if (av_codec_get_id(format->codec_tag, codec->codec_tag) == codec->codec_id) return codec->codec_tag;
    unsigned int own = 0;
    if (!av_codec_get_tag2(format->codec_tag, codec->codec_id, &own)) return codec->codec_tag;
    return 0;
}

bool copyStreamSetup(const AVStream* from, AVStream* to, const AVOutputFormat* format, bool* appleKeys) {
    if (avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) return false;
    to->codecpar->codec_tag = keptCodecTag(format, from->codecpar);
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;
    to->r_frame_rate = from->r_frame_rate;
    to->sample_aspect_ratio = from->sample_aspect_ratio;
    to->disposition = from->disposition;
    copyPublicMetadata(from->metadata, &to->metadata, appleKeys);
    // The display matrix (a phone movie's rotation) and the like travel as side data.
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& side = from->side_data[i];
        uint8_t* data = av_stream_new_side_data(to, side.type, side.size);
        if (!data) return false;
        std::copy_n(side.data, side.size, data);
    }
    return true;
}

OriginalCopy failed(std::string message) { return {OriginalCopy::Outcome::Failed, std::move(message)}; }

OriginalCopy remux(AVFormatContext* input, const fs::path& target, const StopFlag* stop) {
    const AVOutputFormat* format = av_guess_format(nullptr, target.c_str(), nullptr);
    if (!format) return failed("No container is known for " + target.extension().string() + " files");
    Muxer muxer(target, format->name, stop);
    if (!muxer.ok()) return failed("Could not make the movie's container");
    AVFormatContext* output = muxer.context();
    // The same source gives the same bytes on every build (Matroska would
    // otherwise draw fresh identifiers each time).
    output->flags |= AVFMT_FLAG_BITEXACT;
    bool appleKeys = false;
    copyPublicMetadata(input->metadata, &output->metadata, &appleKeys);

    std::vector<int> outputIndex(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* from = input->streams[i];
        if (!isKeptStream(from)) continue;
        AVStream* to = muxer.addStream();
        if (!to || !copyStreamSetup(from, to, format, &appleKeys)) return failed("Out of memory");
        outputIndex[i] = to->index;
    }
    ffmpeg::Dictionary options;
    // The MOV muxer writes the QuickTime key list (capture date with its time
    // zone, software) only when told to.
    if (appleKeys && (std::string_view(format->name) == "mov" || std::string_view(format->name) == "mp4")) {
        options.set("movflags", "use_metadata_tags");
    }
    if (const Result<void> header = muxer.writeHeader(options); !header) return failed(header.error().message());

    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet) return failed("Out of memory");
    for (;;) {
        if (stop && stop->load()) return {OriginalCopy::Outcome::Stopped, {}};
        const int read = av_read_frame(input, packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) {
            if (stop && stop->load()) return {OriginalCopy::Outcome::Stopped, {}};
            return failed("Could not read the movie to the end");
        }
        const int index = outputIndex[packet->stream_index];
        if (index < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        packet->pos = -1;
        const Result<void> written = muxer.write(packet.get(), input->streams[packet->stream_index]->time_base, index);
        av_packet_unref(packet.get());
        if (!written) {
            if (stop && stop->load()) return {OriginalCopy::Outcome::Stopped, {}};
            return failed(written.error().message());
        }
    }
    if (const Result<void> finished = muxer.finish(); !finished) {
        if (stop && stop->load()) return {OriginalCopy::Outcome::Stopped, {}};
        return failed(finished.error().message());
    }
    return {OriginalCopy::Outcome::Cleaned, {}};
}

}  // namespace

bool isPrivateMetadataKey(std::string_view key) {
    static constexpr std::array<std::string_view, 11> kWords = {
        "location", "gps", "xyz", "iso6709", "serial", "make", "model", "manufacturer", "camera", "xmp", "geo"};
    const std::string lower = lowerAscii(key);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&lower](std::string_view word) { return lower.find(word) != std::string::npos; });
}

OriginalCopy copyMovieOriginal(const fs::path& source, const fs::path& target, LocationPolicy policy,
                               const StopFlag* stop) {
    if (policy == LocationPolicy::Keep) return byteCopy(source, target);
    ffmpeg::Dictionary options;
    options.set("export_xmp", "1");  // MOV and MP4 hide an XMP packet otherwise
    ffmpeg::InputRequest request;
    request.stop = stop;
    request.options = &options;
    ffmpeg::OpenedInput opened = ffmpeg::openInput(source.string(), std::move(request));
    if (stop && stop->load()) return {OriginalCopy::Outcome::Stopped, {}};
    // A file the library cannot read as a movie carries nothing it could remove.
    if (opened.status == ffmpeg::InputStatus::CannotOpen || !opened.context) return byteCopy(source, target);
    if (!needsCleaning(opened.context.get(), source)) return byteCopy(source, target);
    return remux(opened.context.get(), target, stop);
}

}  // namespace core
