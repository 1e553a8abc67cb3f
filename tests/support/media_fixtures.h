#pragma once
// Real pictures and movies made for tests with the ffmpeg command line, and
// ffprobe to read results back.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct MovieSpec {
    int width = 320;
    int height = 240;
    std::string frameRate = "25";  // any ffmpeg rate text, e.g. "30000/1001"
    double seconds = 1.0;
    bool audio = true;
    int sampleRate = 44100;
    int channels = 2;
    std::string videoCodec = "mpeg4";  // the container comes from the file's extension
    std::string audioCodec = "mp2";
    bool video = true;  // false: a movie file with sound only
    std::string pattern = "testsrc2";  // the picture: an ffmpeg source, e.g. "color=c=red" for one colour
};

// Writes a movie of moving test pictures (and a tone); false when ffmpeg
// fails. `encoderArgs` go to ffmpeg before the output (an encoder's options).
bool makeTestMovie(const std::filesystem::path& output, const MovieSpec& spec = {},
                   const std::vector<std::string>& encoderArgs = {});

// Writes a video-only .mov of 24 pictures at 24000/1001 whose pictures from
// number 12 on are shifted by `shiftFrames` frame periods (a gap, or a jump
// in the time stamps); false when ffmpeg fails.
bool makeShiftedMovie(const std::filesystem::path& output, double shiftFrames);

// Writes a picture of a test pattern; the format comes from the extension
// (.jpg, .bmp, .png). `quality` applies to JPEG (2 = best ... 31 = worst).
bool makeTestPicture(const std::filesystem::path& output, int width, int height, int quality = 3);

// The file's bytes as a "data:" address, which FFmpeg opens like a file
// unless it is kept to local files.
std::string dataAddressOf(const std::filesystem::path& file);

// Runs ffprobe with the given arguments on `file` and returns its standard output.
std::string ffprobe(const std::filesystem::path& file, const std::vector<std::string>& args);

// One stream property by ffprobe, e.g. probeStream(f, "v:0", "codec_name").
std::string probeStream(const std::filesystem::path& file, const std::string& stream, const std::string& entry);

// Every stream's properties from one ffprobe run, keyed by ffprobe's names
// ("codec_type", "codec_name", "width", "r_frame_rate", "channels", ...);
// with `countFrames` also "nb_read_frames", which decodes the whole file.
using StreamProperties = std::map<std::string, std::string>;
std::vector<StreamProperties> probeStreams(const std::filesystem::path& file, bool countFrames = false);

// The first stream of `codecType` ("video", "audio") in `streams`; empty when there is none.
StreamProperties firstStream(const std::vector<StreamProperties>& streams, const std::string& codecType);

}  // namespace testing_support
