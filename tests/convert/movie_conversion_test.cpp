// A gallery movie made into its FLV file and its web video in one pass, from
// real generated movies, checked with ffprobe.
#include "convert/movie_conversion.h"
#include "convert/picture_turn.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using core::MovieOutputs;
using testing_support::MovieSpec;
using testing_support::RecordingSink;
using testing_support::TempDir;

namespace {

double formatDuration(const std::filesystem::path& file) {
    return std::atof(testing_support::ffprobe(file, {"-show_entries", "format=duration", "-of", "csv=p=0"}).c_str());
}

std::string rotationOf(const std::filesystem::path& file) {
    return testing_support::ffprobe(
        file, {"-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of", "csv=p=0"});
}

bool runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    return testing_support::runProgram("/usr/bin/ffmpeg", args).exitCode == 0;
}

// The movie with a rotation stored in its display matrix.
bool withRotation(const std::filesystem::path& source, const std::filesystem::path& output, int degrees) {
    return runFfmpeg({"-i", source.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees),
                      output.string()});
}

// The PSNR of `file`'s first picture against `reference`'s, which ffmpeg
// turns upright by its stored rotation and scales to `width` x `height`.
double firstPicturePsnr(const std::filesystem::path& file, const std::filesystem::path& reference,
                        const std::string& width, const std::string& height) {
    const auto result = testing_support::runProgram(
        "/usr/bin/ffmpeg",
        {"-v", "info", "-nostats", "-i", file.string(), "-i", reference.string(), "-filter_complex",
         "[1:v]scale=" + width + ":" + height + ",format=yuv420p[reference];[0:v]format=yuv420p[made];[made][reference]psnr",
         "-frames:v", "1", "-f", "null", "-"});
    const size_t at = result.err.find("average:");
    return at == std::string::npos ? 0.0 : std::atof(result.err.c_str() + at + 8);
}

bool av1DecoderPresent() { return avcodec_find_decoder(AV_CODEC_ID_AV1) != nullptr; }

class MoviePass : public ::testing::Test {
protected:
    // Converts `source` into out.flv (in a 320 x 240 box) and out.mp4, reporting into 20 to 40 % of the bar.
    core::MovieResults convert(const std::filesystem::path& source, const core::StopFlag* stop = nullptr) {
        return convert(source, sink, stop);
    }
    core::MovieResults convert(const std::filesystem::path& source, RecordingSink& into,
                               const core::StopFlag* stop = nullptr) {
        MovieOutputs outputs;
        outputs.flv = flv();
        outputs.flvBox = {320, 240};
        outputs.webVideo = web();
        core::ProgressScope progress(into, 20, 40);
        return core::convertMovie(source, outputs, stop, progress);
    }
    std::filesystem::path flv() const { return dir / "out.flv"; }
    std::filesystem::path web() const { return dir / "out.mp4"; }

    TempDir dir;
    RecordingSink sink;
};

TEST_F(MoviePass, MakesBothOutputsWithOneProgressInsideItsScope) {
    struct Case {
        const char* file;
        MovieSpec spec;
        std::string flvSize, webSize;
    };
    const std::vector<Case> cases = {
        // Larger than the web video's box: shrunk into 1280 x 720.
        {"full-hd.mp4", {1920, 1080, "25", 0.2, true, 48000, 2, "libx264", "aac"}, "320x180", "1280x720"},
        // Smaller: never enlarged.
        {"small.avi", {640, 360, "25", 0.4, true, 44100, 1, "mpeg4", "mp2"}, "320x180", "640x360"},
        // A portrait movie gets the box turned: 720 x 1280.
        {"portrait.mp4", {1080, 1920, "25", 0.2, true, 48000, 2, "libx264", "aac"}, "136x240", "720x1280"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        const std::vector<std::string> fast = {"-preset", "ultrafast"};
        ASSERT_TRUE(testing_support::makeTestMovie(dir / test.file, test.spec,
                                                   test.spec.videoCodec == "libx264" ? fast : std::vector<std::string>{}));
        RecordingSink sink;
        const core::MovieResults results = convert(dir / test.file, sink);
        EXPECT_TRUE(results.flv.ok()) << testing_support::messageOf(results.flv);
        EXPECT_TRUE(results.webVideo.ok()) << testing_support::messageOf(results.webVideo);
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_TRUE(sink.messages.empty());

        const auto size = [](const std::filesystem::path& file) {
            const auto video = testing_support::firstStream(testing_support::probeStreams(file), "video");
            return video.at("width") + "x" + video.at("height");
        };
        EXPECT_EQ(size(flv()), test.flvSize);
        EXPECT_EQ(size(web()), test.webSize);
        EXPECT_EQ(testing_support::probeStream(flv(), "a:0", "codec_name"), "mp3");
        EXPECT_EQ(testing_support::probeStream(web(), "a:0", "codec_name"), "aac");

        // One position across the pass, inside the scope, forward only, ending at its end.
        const std::vector<int>& progress = sink.progressValues;
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<int>()) == progress.end());
        EXPECT_GT(progress.front(), 20);
        EXPECT_EQ(progress.back(), 40);
    }
}

// Both outputs follow one time line: a gap is filled and a jump of more than
// 10 s is absorbed alike, so they last as long as each other.
TEST_F(MoviePass, GapsAndJumpsGiveBothOutputsTheSameDuration) {
    struct Case {
        const char* name;
        double shiftFrames;
        double seconds;
    };
    const double period = 1001.0 / 24000;
    const Case cases[] = {
        {"gap of 2 s", 2.0 / period, 3.0},
        {"jump of 15 s", 15.0 / period, 1.0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::makeShiftedMovie(dir / "shifted.mov", test.shiftFrames));
        const core::MovieResults results = convert(dir / "shifted.mov");
        ASSERT_TRUE(results.flv.ok() && results.webVideo.ok());
        const double flvSeconds = formatDuration(flv());
        const double webSeconds = formatDuration(web());
        EXPECT_NEAR(flvSeconds, webSeconds, period);
        EXPECT_NEAR(webSeconds, test.seconds, 2 * period);
    }
}

TEST_F(MoviePass, AStopMidPassLeavesNeitherFile) {
    MovieSpec spec;
    spec.seconds = 3.0;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "movie.avi", spec));
    core::StopFlag stop{false};
    sink.onProgress = [&stop](int) { stop = true; };
    const core::MovieResults results = convert(dir / "movie.avi", &stop);
    EXPECT_EQ(testing_support::outcomeOf(results.flv), testing_support::Outcome::Stopped);
    EXPECT_EQ(testing_support::outcomeOf(results.webVideo), testing_support::Outcome::Stopped);
    EXPECT_TRUE(sink.endedWithConversionDone());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(flv()));
    EXPECT_FALSE(std::filesystem::exists(web()));
}

// The failure of one output leaves the other to finish.
TEST_F(MoviePass, AWebVideoThatCannotBeWrittenKeepsTheFlvFile) {
    MovieSpec spec;
    spec.seconds = 0.5;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "movie.avi", spec));
    MovieOutputs outputs;
    outputs.flv = flv();
    outputs.flvBox = {320, 240};
    outputs.webVideo = dir / "no such folder" / "out.mp4";
    core::ProgressScope progress(sink, 0, 100);
    const core::MovieResults results = core::convertMovie(dir / "movie.avi", outputs, nullptr, progress);
    EXPECT_TRUE(results.flv.ok());
    EXPECT_EQ(testing_support::outcomeOf(results.webVideo), testing_support::Outcome::Failed);
    EXPECT_TRUE(sink.messages.empty()) << "the web video's failure is the caller's to tell";
    EXPECT_EQ(testing_support::probeStream(flv(), "v:0", "codec_name"), "flv1");
}

// Sound that cannot be decoded, whether the library has no decoder for it
// or every packet is damaged, leaves both videos to be made.
TEST_F(MoviePass, SoundThatCannotBeDecodedStillGivesBothVideos) {
    MovieSpec spec;
    spec.seconds = 1.0;
    spec.audioCodec = "pcm_s16le";
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "plain.avi", spec));
    const std::string plain = testing_support::readFile(dir / "plain.avi");

    // An unknown format tag in the sound stream's header: no decoder.
    std::string unknown = plain;
    const size_t strf = unknown.find("strf", unknown.find("auds"));
    ASSERT_NE(strf, std::string::npos);
    unknown[strf + 8] = '\x77';
    unknown[strf + 9] = '\x77';
    testing_support::writeFile(dir / "unknown-sound.avi", unknown);

    // Every sound packet overwritten with bytes that are no MP2.
    MovieSpec mp2 = spec;
    mp2.audioCodec = "mp2";
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "mp2.avi", mp2));
    std::string damaged = testing_support::readFile(dir / "mp2.avi");
    std::istringstream packets(testing_support::ffprobe(
        dir / "mp2.avi", {"-select_streams", "a:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0"}));
    for (std::string line; std::getline(packets, line);) {
        size_t size = 0, pos = 0;  // ffprobe gives them in its own order
        ASSERT_EQ(std::sscanf(line.c_str(), "%zu,%zu", &size, &pos), 2) << line;
        damaged.replace(pos, size, std::string(size, 'Z'));
    }
    testing_support::writeFile(dir / "damaged-sound.avi", damaged);

    for (const char* file : {"unknown-sound.avi", "damaged-sound.avi"}) {
        SCOPED_TRACE(file);
        const core::MovieResults results = convert(dir / file);
        EXPECT_TRUE(results.flv.ok()) << testing_support::messageOf(results.flv);
        EXPECT_TRUE(results.webVideo.ok()) << testing_support::messageOf(results.webVideo);
        EXPECT_EQ(testing_support::probeStream(flv(), "v:0", "codec_name"), "flv1");
        EXPECT_EQ(testing_support::probeStream(web(), "v:0", "codec_name"), "h264");
    }
}

// Phone and web movie kinds give both outputs. A rotated movie's FLV file
// has its pictures turned and its size fitted after turning; its web video
// keeps the rotation for the browser.
TEST_F(MoviePass, PhoneAndWebMovieKindsGiveBothOutputs) {
    struct Case {
        const char* file;
        MovieSpec spec;
        std::vector<std::string> extraOutputArgs;
        int rotation;
        std::string flvSize;
        bool needsAv1 = false;
    };
    const std::vector<Case> cases = {
        {"phone.mov", {320, 240, "30", 0.5, true, 48000, 2, "libx265", "aac"}, {"-preset", "ultrafast", "-x265-params", "log-level=error"}, 90,
         "180x240"},
        {"rotated.mp4", {320, 240, "25", 0.5, true, 48000, 2, "libx264", "aac"}, {}, 270, "180x240"},
        {"clip.webm", {320, 240, "25", 0.5, true, 48000, 2, "libvpx-vp9", "libopus"}, {"-deadline", "realtime"}, 0,
         "320x240"},
        {"clip.mkv", {160, 120, "25", 0.5, true, 48000, 1, "libaom-av1", "libopus"}, {"-cpu-used", "8"}, 0,
         "320x240", true},
        {"clip.3gp", {176, 144, "15", 0.5, true, 8000, 1, "h263", "aac"}, {}, 0, "294x240"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        if (test.needsAv1 && !av1DecoderPresent()) continue;
        const auto made = dir / (std::string("made-") + test.file);
        MovieSpec spec = test.spec;
        ASSERT_TRUE(testing_support::makeTestMovie(made, spec, test.extraOutputArgs));
        const auto source = dir / test.file;
        if (test.rotation) {
            ASSERT_TRUE(withRotation(made, source, test.rotation));
        } else {
            std::filesystem::copy_file(made, source, std::filesystem::copy_options::overwrite_existing);
        }

        const core::MovieResults results = convert(source);
        ASSERT_TRUE(results.flv.ok()) << testing_support::messageOf(results.flv);
        ASSERT_TRUE(results.webVideo.ok()) << testing_support::messageOf(results.webVideo);
        const auto flvVideo = testing_support::firstStream(testing_support::probeStreams(flv()), "video");
        EXPECT_EQ(flvVideo.at("width") + "x" + flvVideo.at("height"), test.flvSize);
        EXPECT_TRUE(rotationOf(flv()).find_first_of("123456789") == std::string::npos) << rotationOf(flv());
        EXPECT_EQ(testing_support::probeStream(web(), "v:0", "codec_name"), "h264");
        EXPECT_EQ(testing_support::probeStream(web(), "v:0", "width"), std::to_string(test.spec.width));
        if (test.rotation) {
            EXPECT_FALSE(rotationOf(source).empty());
            EXPECT_EQ(rotationOf(web()), rotationOf(source));
            // The FLV file's pictures are what a player shows of the source: turned the way the player turns them.
            EXPECT_GT(firstPicturePsnr(flv(), source, flvVideo.at("width"), flvVideo.at("height")), 25.0);
        }
    }
}

// Quarter turns move every sample where a clockwise turn puts it, in each plane.
TEST(PictureTurn, TurnsEveryPlaneClockwise) {
    // A 4 x 2 grey picture numbered row by row: 0 1 2 3 / 4 5 6 7.
    struct Case {
        int degrees;
        int width, height;
        std::vector<uint8_t> expected;  // row by row
    };
    const Case cases[] = {
        {90, 2, 4, {4, 0, 5, 1, 6, 2, 7, 3}},
        {180, 4, 2, {7, 6, 5, 4, 3, 2, 1, 0}},
        {270, 2, 4, {3, 7, 2, 6, 1, 5, 0, 4}},
    };
    core::ffmpeg::FramePtr source(av_frame_alloc());
    source->format = AV_PIX_FMT_GRAY8;
    source->width = 4;
    source->height = 2;
    ASSERT_GE(av_frame_get_buffer(source.get(), 0), 0);
    for (int i = 0; i < 8; ++i) source->data[0][(i / 4) * source->linesize[0] + i % 4] = static_cast<uint8_t>(i);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.degrees);
        core::ffmpeg::FramePtr target(av_frame_alloc());
        target->format = AV_PIX_FMT_GRAY8;
        target->width = test.width;
        target->height = test.height;
        ASSERT_GE(av_frame_get_buffer(target.get(), 0), 0);
        ASSERT_TRUE(core::turnPicture(*source, *target, test.degrees));
        std::vector<uint8_t> turned;
        for (int row = 0; row < test.height; ++row) {
            for (int column = 0; column < test.width; ++column) turned.push_back(target->data[0][row * target->linesize[0] + column]);
        }
        EXPECT_EQ(turned, test.expected);
    }
    // A size that does not match the turn, and a packed format, are refused.
    EXPECT_FALSE(core::turnPicture(*source, *source, 90));
    EXPECT_FALSE(core::canTurn(AV_PIX_FMT_RGB24));
    EXPECT_FALSE(core::canTurn(AV_PIX_FMT_YUV422P));
    EXPECT_TRUE(core::canTurn(AV_PIX_FMT_YUV420P));
}

}  // namespace
