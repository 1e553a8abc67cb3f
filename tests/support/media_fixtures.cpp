/*
 * Makes test media by running the ffmpeg and ffprobe programs at fixed paths through runProgram.
 * The generators build an ffmpeg argument list (lavfi inputs, then codec options, then the
 * caller's options) and report only whether ffmpeg exited with 0. The probing helpers share one
 * ffprobe call. probeStream asks for a single bare value, and probeStreams parses compact
 * "stream|key=value|..." lines into one map per stream, which firstStream then searches by
 * codec_type.
 */
#include "support/media_fixtures.h"

#include "support/test_support.h"

#include <sstream>

namespace testing_support {

namespace {

const std::filesystem::path kFfmpeg = "/usr/bin/ffmpeg";
const std::filesystem::path kFfprobe = "/usr/bin/ffprobe";

// Strips trailing newlines, carriage returns and spaces, so a probed value compares equal to plain
// text.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

bool makeTestMovie(const std::filesystem::path& output, const MovieSpec& spec,
                   const std::vector<std::string>& encoderArgs) {
    std::ostringstream size;
    size << spec.width << 'x' << spec.height;
    std::vector<std::string> args = {"-v", "error", "-y"};
    // A pattern that already has options, such as "color=c=red", takes the size after ':' and
    // becomes "color=c=red:size=320x240:rate=25"; a bare "testsrc2" becomes "testsrc2=size=...".
    const char separator = spec.pattern.find('=') == std::string::npos ? '=' : ':';
    if (spec.video) {
        args.insert(args.end(),
                     {"-f", "lavfi", "-i", spec.pattern + separator + "size=" + size.str() + ":rate=" + spec.frameRate});
    }
    if (spec.audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=" + std::to_string(spec.sampleRate)});
    }
    // Placed after the inputs, -t limits the output to spec.seconds.
    args.insert(args.end(), {"-t", std::to_string(spec.seconds)});
    if (spec.video) args.insert(args.end(), {"-c:v", spec.videoCodec, "-pix_fmt", "yuv420p"});
    if (spec.audio) {
        args.insert(args.end(), {"-c:a", spec.audioCodec, "-ac", std::to_string(spec.channels)});
    }
    // The caller's arguments are output options, placed right before the file name.
    args.insert(args.end(), encoderArgs.begin(), encoderArgs.end());
    args.push_back(output.string());
    return runProgram(kFfmpeg, args).exitCode == 0;
}

bool makeShiftedMovie(const std::filesystem::path& output, double shiftFrames) {
    // At time base 1/24000 one frame period is 1001 ticks, so a shift of 2.5 gives "2502.500000"
    // ticks, added to each picture from number 12 on.
    const std::string shift = std::to_string(shiftFrames * 1001);
    // setpts puts picture N at N*1001 ticks, plus the shift once N reaches 12. Passthrough and the
    // 1/24000 encoder time base keep those stamps as they are, and "\\," escapes the commas inside
    // the expression.
    return runProgram(kFfmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24000/1001",
                                "-frames:v", "24", "-vf",
                                "settb=1/24000,setpts=N*1001+if(gte(N\\,12)\\," + shift + "\\,0)", "-fps_mode",
                                "passthrough", "-c:v", "mpeg4", "-enc_time_base", "1/24000", output.string()})
               .exitCode == 0;
}

bool makeTestPicture(const std::filesystem::path& output, int width, int height, int quality) {
    std::ostringstream source;
    source << "testsrc2=size=" << width << 'x' << height << ":rate=1";
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", source.str(), "-frames:v", "1"};
    const std::string extension = output.extension().string();
    // JPEG gets full-chroma yuvj444p and -q:v quality, BMP gets bgr24, and any other extension
    // keeps ffmpeg's own choice.
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".JPG") {
        args.insert(args.end(), {"-pix_fmt", "yuvj444p", "-q:v", std::to_string(quality)});
    } else if (extension == ".bmp") {
        args.insert(args.end(), {"-pix_fmt", "bgr24"});
    }
    if (extension == ".JPG") args.insert(args.end(), {"-f", "image2", "-c:v", "mjpeg"});
    args.push_back(output.string());
    return runProgram(kFfmpeg, args).exitCode == 0;
}

// Standard base64 of the whole file with '=' padding, four digits for each three bytes; for
// example, a 4-byte file gives 8 digits, the last two being '='.
std::string dataAddressOf(const std::filesystem::path& file) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string bytes = readFile(file);
    std::string encoded = "data:application/octet-stream;base64,";
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, with missing bytes as zero.
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
        encoded += kDigits[(group >> 18) & 63];
        encoded += kDigits[(group >> 12) & 63];
        encoded += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        encoded += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return encoded;
}

std::string ffprobe(const std::filesystem::path& file, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(file.string());
    // The exit code is not looked at; only the standard output text is returned.
    return runProgram(kFfprobe, all).out;
}

std::string probeStream(const std::filesystem::path& file, const std::string& stream, const std::string& entry) {
    return trimmed(ffprobe(file, {"-select_streams", stream, "-show_entries", "stream=" + entry, "-of",
                                  "default=noprint_wrappers=1:nokey=1"}));
}

std::vector<StreamProperties> probeStreams(const std::filesystem::path& file, bool countFrames) {
    std::vector<std::string> args;
    if (countFrames) args.push_back("-count_frames");
    // The compact format with p=1 starts each line with the section name, and nk=0 keeps
    // "key=value" pairs, one line per stream.
    args.insert(args.end(), {"-show_entries", "stream", "-of", "compact=p=1:nk=0"});
    std::vector<StreamProperties> streams;
    std::istringstream lines(ffprobe(file, args));
    std::string line;
    while (std::getline(lines, line)) {
        // Lines from other sections are skipped; 7 is the length of "stream|".
        if (!line.starts_with("stream|")) continue;
        StreamProperties properties;
        std::istringstream fields(line.substr(7));
        std::string field;
        while (std::getline(fields, field, '|')) {
            const size_t equals = field.find('=');
            // Fields without '=' are dropped, only the first '=' splits, and a repeated key keeps
            // its last value.
            if (equals != std::string::npos) properties[field.substr(0, equals)] = trimmed(field.substr(equals + 1));
        }
        streams.push_back(std::move(properties));
    }
    return streams;
}

StreamProperties firstStream(const std::vector<StreamProperties>& streams, const std::string& codecType) {
    for (const StreamProperties& stream : streams) {
        const auto type = stream.find("codec_type");
        if (type != stream.end() && type->second == codecType) return stream;
    }
    // An empty map is returned also when no stream has a codec_type.
    return {};
}

}  // namespace testing_support
