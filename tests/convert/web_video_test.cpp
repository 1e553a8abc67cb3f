// The web video (MP4, H.264 + AAC) made from real generated movies, checked with ffprobe.
#include "convert/movie_conversion.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using testing_support::MovieSpec;
using testing_support::RecordingSink;
using testing_support::TempDir;

namespace {

// The types of the file's top-level MP4 boxes, in order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file) {
    // Each box starts with a 4-byte big-endian size followed by a 4-byte type. The walk jumps from
    // header to header and stops when fewer than 8 bytes are left.
    const std::string bytes = testing_support::readFile(file);
    std::vector<std::string> boxes;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = 0;
        // For example, the bytes 00 00 00 18 give a size of 24.
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        boxes.push_back(bytes.substr(at + 4, 4));
        // A size of 1 means that a 64-bit size follows in bytes 8 to 15. When those bytes are
        // missing the size stays 1, and the check below ends the walk.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        }
        // Without this check, a size of 0 would never move the position and the loop would not
        // end; 1 would only move it by one byte.
        if (size < 8) break;
        // A size that runs past the end of the file leaves fewer than 8 bytes, which ends the
        // loop.
        at += size;
    }
    return boxes;
}

// The MD5 of every video packet, in order.
std::string videoPacketHashes(const std::filesystem::path& file) {
    // With csv=p=0 the output is one hash per line, so comparing two outputs compares the packets
    // one by one.
    return testing_support::ffprobe(file, {"-select_streams", "v:0", "-show_entries", "packet=data_hash",
                                           "-show_data_hash", "MD5", "-of", "csv=p=0"});
}

// The streams are copied without re-encoding, and only the first video stream gets the rotate tag.
// The result is true only when ffmpeg exits with 0.
bool remuxWithRotation(const std::filesystem::path& source, const std::filesystem::path& output, int degrees) {
    return testing_support::runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", source.string(), "-c", "copy",
                                                           "-metadata:s:v:0", "rotate=" + std::to_string(degrees),
                                                           output.string()})
               .exitCode == 0;
}

TEST(WebVideo, EverySourceGivesH264AndAacWithTheIndexFirst) {
    struct Case {
        const char* file;
        std::string videoCodec, audioCodec;
        int channels;
        int boxWidth, boxHeight;
        std::string width, height;
        bool remuxed;
        // The source is always made at 48000 Hz (see below), so a case that keeps the default
        // expects the sound resampled to 44100.
        std::string sampleRate = "44100";
        std::string sourceRate = "25", rate = "25/1";
    };
    const std::vector<Case> cases = {
        {"mjpeg.avi", "mjpeg", "pcm_s16le", 2, 200, 200, "200", "150", false},
        // The box turned to the movie's landscape, the movie shrunk into it, each side made
        // even by going down: never above the box.
        {"mpeg1.mpg", "mpeg1video", "mp2", 1, 213, 300, "284", "212", false},
        {"mjpeg.mov", "mjpeg", "pcm_s16le", 2, 320, 240, "320", "240", false},
        // Never enlarged: a small movie in a big box keeps its size, and browser-ready streams are copied.
        {"h264.mov", "libx264", "aac", 2, 1280, 720, "320", "240", true, "48000"},
        // Browser-ready but faster than 60 pictures a second: encoded at 60, its AAC sound copied.
        {"fast.mp4", "libx264", "aac", 1, 320, 240, "320", "240", false, "48000", "120", "60/1"},
    };
    TempDir dir;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        MovieSpec spec;
        spec.videoCodec = test.videoCodec;
        spec.audioCodec = test.audioCodec;
        spec.channels = test.channels;
        // Every source's sound is made at 48000 Hz. Only the cases that list "48000" expect that
        // rate to be kept.
        spec.sampleRate = 48000;
        spec.frameRate = test.sourceRate;
        const auto source = dir / test.file;
        // Every case writes the same output path, so each conversion also replaces the previous
        // case's file.
        const auto output = dir / "out.mp4";
        ASSERT_TRUE(testing_support::makeTestMovie(source, spec));

        RecordingSink sink;
        const auto result = core::convertToWebVideo(source, output, test.boxWidth, test.boxHeight, sink);
        EXPECT_TRUE(result.ok()) << testing_support::messageOf(result);
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_TRUE(sink.messages.empty());
        ASSERT_FALSE(sink.progressValues.empty());
        // The last progress report must be a full 100, even for a remuxed source.
        EXPECT_EQ(sink.progressValues.back(), 100);

        const auto streams = testing_support::probeStreams(output, true);
        auto video = testing_support::firstStream(streams, "video");
        auto audio = testing_support::firstStream(streams, "audio");
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        EXPECT_EQ(video["width"], test.width);
        EXPECT_EQ(video["height"], test.height);
        EXPECT_EQ(video["r_frame_rate"], test.rate);
        EXPECT_LT(std::atof(video["start_time"].c_str()), 0.1);  // an MPEG-1 source starts at about 0.5 s
        // At least 24 frames must be readable, so a short or truncated output fails.
        EXPECT_GE(std::atoi(video["nb_read_frames"].c_str()), 24);
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["channels"], std::to_string(test.channels));
        // A remuxed stream keeps the source's profile, so only encoded output is held to High.
        if (!test.remuxed) EXPECT_EQ(video["profile"], "High");
        EXPECT_EQ(audio["sample_rate"], test.sampleRate);

        const auto boxes = topLevelBoxes(output);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        // If moov is missing it equals end(), which is after any found mdat, so the check also
        // fails. Putting the index first lets a browser start playing before the whole file has
        // arrived.
        EXPECT_TRUE(moov < mdat && mdat != boxes.end()) << "moov must come before mdat";

        // A source browsers already play is remuxed: its video packets stay byte for byte.
        EXPECT_EQ(videoPacketHashes(output) == videoPacketHashes(source), test.remuxed);
    }
}

// Box 320 takes the remux path and box 200 the encoding path. Both must keep the width given by
// the box, have no audio stream and keep the 90-degree tag.
TEST(WebVideo, SilentMovieHasNoAudioStreamAndRotationIsKept) {
    TempDir dir;
    MovieSpec silent;
    silent.audio = false;
    silent.videoCodec = "libx264";
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "plain.mov", silent));
    ASSERT_TRUE(remuxWithRotation(dir / "plain.mov", dir / "portrait.mov", 90));

    // Remuxed (no resize) and encoded (fitted into a smaller box): both keep the rotation.
    for (const int box : {320, 200}) {
        SCOPED_TRACE(box);
        RecordingSink sink;
        ASSERT_TRUE(core::convertToWebVideo(dir / "portrait.mov", dir / "out.mp4", box, box, sink).ok());
        const auto streams = testing_support::probeStreams(dir / "out.mp4");
        EXPECT_TRUE(testing_support::firstStream(streams, "audio").empty());
        EXPECT_EQ(testing_support::firstStream(streams, "video")["width"], std::to_string(box));
        const std::string rotation = testing_support::ffprobe(
            dir / "out.mp4", {"-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of", "csv=p=0"});
        // A search for "90" also accepts a stored -90.
        EXPECT_NE(rotation.find("90"), std::string::npos) << rotation;
    }
}

TEST(WebVideo, FailuresAndStopsLeaveNoFile) {
    TempDir dir;
    testing_support::writeFile(dir / "notes.avi", "this is no movie at all");
    MovieSpec spec;
    spec.seconds = 2.0;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "movie.avi", spec));
    // A file already waiting at the output path checks that a stopped conversion does not leave
    // even an older file there.
    testing_support::writeFile(dir / "old.mp4", "older file");

    RecordingSink sink;
    EXPECT_EQ(testing_support::outcomeOf(core::convertToWebVideo(dir / "notes.avi", dir / "notes.mp4", 320, 240, sink)),
              testing_support::Outcome::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "notes.mp4"));

    core::StopFlag stop{false};
    RecordingSink stopping;
    // The first progress report sets the flag, so the conversion is asked to stop once it is under
    // way. It must still report conversionDone.
    stopping.onProgress = [&stop](int) { stop = true; };
    EXPECT_EQ(testing_support::outcomeOf(core::convertToWebVideo(dir / "movie.avi", dir / "old.mp4", 320, 240, stopping, &stop)),
              testing_support::Outcome::Stopped);
    EXPECT_TRUE(stopping.endedWithConversionDone());
    EXPECT_FALSE(std::filesystem::exists(dir / "old.mp4"));
}

}  // namespace
