// Conversions of real generated movies, checked with ffprobe.
#include "convert/video_converter.h"
#include "support/recording_sink.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::RecordingSink;
using testing_support::MovieSpec;
using testing_support::probeStream;
using testing_support::TempDir;

namespace {

// This is the notice a 29.97 fps source gives: a 30000 codec clock against the container's
// 30000/1001.
const char16_t kRateNotice2997[] =
    u"Seems stream 0 codec frame rate differs from container frame rate: 30000.00 (30000/1) -> 29.97 (30000/1001)";

// ffprobe decodes the first video stream and prints only its frame count; atoi yields 0 if the
// output is not a number.
int countFrames(const std::filesystem::path& file) {
    const std::string count = testing_support::ffprobe(
        file, {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"});
    return std::atoi(count.c_str());
}

// Returns the container's duration in seconds; atof yields 0.0 if ffprobe prints nothing usable.
double formatDuration(const std::filesystem::path& file) {
    return std::atof(
        testing_support::ffprobe(file, {"-show_entries", "format=duration", "-of", "csv=p=0"}).c_str());
}

// Frames written at 24000/1001 for pictures at the given times (in seconds):
// a picture more than 1.1 output periods behind is dropped, more than 1.1
// ahead is repeated up to its time.
int predictedFrames(const std::vector<double>& pictureTimes) {
    // One output period at 24000/1001 is about 0.0417 s.
    const double period = 1001.0 / 24000.0;
    int written = 0;
    for (const double time : pictureTimes) {
        // Measures how many periods the picture lies ahead of the frames written so far. For a
        // 29.97 fps source, time over period grows by 0.8 per picture. Picture 6 therefore meets
        // 4.8 - 6 = -1.2 and is dropped, and after it every fifth picture is dropped.
        const double delta = time / period - written;
        // The bound is strict: a delta of exactly -1.1 still writes one frame, as in
        // framesForDelay.
        if (delta < -1.1) continue;
        // A picture more than 1.1 periods ahead is repeated up to its time, so a delta of 1.2
        // writes two frames.
        written += delta > 1.1 ? static_cast<int>(std::ceil(delta)) : 1;
    }
    return written;
}

// Each source is fitted into its box, keeping its shape. For example, 320x240 in a 213x300 box
// scales by 213/320 to 213x159.75, which is kept as 213x159 and raised to the even size 214x160.
// The output is FLV1 at 24000/1001, with MP3 at 44100 Hz and 128000 bit/s that keeps the source's
// channel count.
TEST(ConvertToFlv, WritesFittedFlv1AndMp3) {
    struct Case {
        MovieSpec source;
        int boxWidth, boxHeight;
        std::string width, height;
        std::vector<std::u16string> messages;
    };
    const std::vector<Case> cases = {
        // 29.97 fps, 48 kHz stereo: about one picture in five is dropped, the audio resampled.
        {{320, 240, "30000/1001", 2.0, true, 48000, 2}, 200, 200, "200", "150", {kRateNotice2997}},
        // Fitted to 213 x 159, both made even; mono stays mono.
        {{320, 240, "25", 1.0, true, 22050, 1}, 213, 300, "214", "160", {}},
        // Small and silent: enlarged to the box, no audio stream at all.
        {{100, 50, "25", 1.0, false}, 500, 500, "500", "250", {}},
    };
    TempDir dir;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.width + "x" + test.height);
        // Both paths are reused, so each case replaces the files of the case before.
        const auto source = dir / "source.avi";
        const auto output = dir / "out.flv";
        ASSERT_TRUE(testing_support::makeTestMovie(source, test.source));

        RecordingSink sink;
        EXPECT_TRUE(core::convertToFlv(source, output, test.boxWidth, test.boxHeight, sink).ok());
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_EQ(sink.notices, test.messages);

        // One ffprobe per file: the source's frame count, and the whole output.
        const auto streams = testing_support::probeStreams(output, true);
        auto video = testing_support::firstStream(streams, "video");
        EXPECT_EQ(video["codec_name"], "flv1");
        EXPECT_EQ(video["width"], test.width);
        EXPECT_EQ(video["height"], test.height);
        EXPECT_EQ(video["r_frame_rate"], "24000/1001");

        // The expected count replays the source's picture times, i / rate, through
        // predictedFrames.
        const int sourceFrames =
            std::atoi(testing_support::firstStream(testing_support::probeStreams(source, true), "video")["nb_read_frames"].c_str());
        double rate = 0;
        {
            int num = 0, den = 1;
            // A rate without a slash, such as '25', leaves den at 1.
            std::sscanf(test.source.frameRate.c_str(), "%d/%d", &num, &den);
            rate = static_cast<double>(num) / den;
        }
        std::vector<double> times;
        for (int i = 0; i < sourceFrames; ++i) times.push_back(i / rate);
        EXPECT_EQ(std::atoi(video["nb_read_frames"].c_str()), predictedFrames(times));

        auto audio = testing_support::firstStream(streams, "audio");
        if (test.source.audio) {
            EXPECT_EQ(audio["codec_name"], "mp3");
            EXPECT_EQ(audio["sample_rate"], "44100");
            EXPECT_EQ(audio["channels"], std::to_string(test.source.channels));
            EXPECT_EQ(audio["bit_rate"], "128000");
        } else {
            // A silent source gives an output with no audio stream at all.
            EXPECT_TRUE(audio.empty());
        }

        ASSERT_FALSE(sink.progressValues.empty());
        // Progress may repeat a value here, but it must never go back and must end at 100.
        EXPECT_TRUE(std::is_sorted(sink.progressValues.begin(), sink.progressValues.end()));
        EXPECT_EQ(sink.progressValues.back(), 100);
    }
}

// A shift of 1.2 frames passes the 1.1 bound, so one picture is written twice and 25 frames
// result. A 15 s jump is about 359.6 frames, yet the output keeps 24 frames and stays under 1.1 s,
// so such a jump is not filled.
TEST(ConvertToFlv, GapsAreFilledAndJumpsAbsorbed) {
    struct Case {
        const char* name;
        double shiftFrames;
        int frames;
    };
    const Case cases[] = {
        {"steady", 0.0, 24},
        {"gap of 1.2 frames gives one copy more", 1.2, 25},
        {"jump of 15 s leaves no gap", 15.0 * 24000 / 1001, 24},
    };
    TempDir dir;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::makeShiftedMovie(dir / "shifted.mov", test.shiftFrames));
        // Every shifted source has 24 frames, so any change in the count comes from the
        // conversion.
        ASSERT_EQ(countFrames(dir / "shifted.mov"), 24);
        RecordingSink sink;
        core::convertToFlv(dir / "shifted.mov", dir / "out.flv", 160, 120, sink);
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_EQ(countFrames(dir / "out.flv"), test.frames);
        // Catches a jump turned into playing time: 24 frames at 24000/1001 last about 1.0 s.
        EXPECT_LT(formatDuration(dir / "out.flv"), 1.1);
    }
}

// Progress is the share of the movie read, so a movie shorter than a second
// moves the bar too, forward only, and ends full.
TEST(ConvertToFlv, ProgressMovesForwardOnlyAndEndsFull) {
    TempDir dir;
    MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.seconds = 0.6;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "short.avi", spec));
    RecordingSink sink;
    core::convertToFlv(dir / "short.avi", dir / "out.flv", 160, 120, sink);
    const std::vector<int>& progress = sink.progressValues;
    ASSERT_GE(progress.size(), 2U);
    // adjacent_find with greater_equal finds the first pair that does not rise. Finding none means
    // each value is above the one before it.
    EXPECT_TRUE(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<int>()) == progress.end());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(probeStream(dir / "out.flv", "v:0", "codec_name"), "flv1");
}

// A sound-only file, a text file and a missing file must each fail with their reason. Each must
// show and report nothing, still end with one conversionDone, and leave no output. An output that
// already exists must be kept.
TEST(ConvertToFlv, BadSourcesFailAloneAndTheNextJobWorks) {
    TempDir dir;
    // ffmpeg's lavfi source writes one second of a 440 Hz tone, a file with sound only.
    ASSERT_EQ(testing_support::runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                              "sine=frequency=440", "-t", "1",
                                                              (dir / "sound.wav").string()})
                  .exitCode,
              0);
    testing_support::writeFile(dir / "notes.avi", "this is no movie at all");
    // This output already exists, and the failing job for missing.avi must leave it unchanged.
    testing_support::writeFile(dir / "kept.flv", "older file");

    struct Case {
        std::filesystem::path source;
        std::filesystem::path output;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir / "sound.wav", dir / "sound.flv", "Incorrect frame size"},
        {dir / "notes.avi", dir / "notes.flv", "notes.avi: not a movie that can be read"},
        {dir / "missing.avi", dir / "kept.flv", "missing.avi: not a movie that can be read"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.source.filename().string());
        RecordingSink sink;
        const core::Result<void> result = core::convertToFlv(test.source, test.output, 320, 240, sink);
        EXPECT_EQ(testing_support::outcomeOf(result), testing_support::Outcome::Failed);
        // The reason is matched as a substring, so the message may carry more, such as the file's
        // path.
        EXPECT_NE(testing_support::messageOf(result).find(test.reason), std::string::npos)
            << testing_support::messageOf(result);
        EXPECT_TRUE(sink.notices.empty());
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_TRUE(sink.progressValues.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "sound.flv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "notes.flv"));
    EXPECT_EQ(testing_support::readFile(dir / "kept.flv"), "older file");

    MovieSpec spec;
    spec.seconds = 0.5;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "good.avi", spec));
    {
        // The same movie behind an address is not opened: sources are local files only.
        RecordingSink sink;
        // Converting through an address ends normally but writes no output.
        core::convertToFlv(testing_support::dataAddressOf(dir / "good.avi"), dir / "address.flv", 320, 240, sink);
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_FALSE(std::filesystem::exists(dir / "address.flv"));
    }
    // After the failures a plain job still converts, so failed jobs leave nothing behind that
    // hinders the next one.
    RecordingSink sink;
    core::convertToFlv(dir / "good.avi", dir / "good.flv", 320, 240, sink);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(probeStream(dir / "good.flv", "v:0", "width"), "320");
}

// A job in between, with another size, rate and channel count, must not change the next job.
// Converting the mono movie twice must give the same bytes.
TEST(ConvertToFlv, EveryJobStartsFromTheDefaults) {
    TempDir dir;
    MovieSpec mono;
    mono.width = 176;
    mono.height = 144;
    mono.seconds = 0.5;
    mono.sampleRate = 22050;
    mono.channels = 1;
    MovieSpec other;
    other.frameRate = "30000/1001";
    other.sampleRate = 48000;
    other.seconds = 0.5;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "mono.avi", mono));
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "other.mov", other));

    RecordingSink sink;
    core::convertToFlv(dir / "mono.avi", dir / "first.flv", 320, 240, sink);
    core::convertToFlv(dir / "other.mov", dir / "other.flv", 640, 480, sink);
    core::convertToFlv(dir / "mono.avi", dir / "again.flv", 320, 240, sink);

    EXPECT_EQ(probeStream(dir / "other.flv", "a:0", "channels"), "2");
    EXPECT_EQ(probeStream(dir / "again.flv", "a:0", "channels"), "1");
    // Nothing of the job in between leaks into the next one: the same bytes again.
    const std::string first = testing_support::readFile(dir / "first.flv");
    EXPECT_FALSE(first.empty());
    // The files are compared with == inside EXPECT_TRUE, so a mismatch does not print both files.
    EXPECT_TRUE(first == testing_support::readFile(dir / "again.flv"));
}

// A stop before the start, or at the first progress report, must end as Stopped. The job must show
// nothing, still end with conversionDone, and remove the output file.
TEST(ConvertToFlv, StopAbandonsTheConversionAndRemovesItsOutput) {
    TempDir dir;
    MovieSpec spec;
    spec.seconds = 2.0;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "movie.avi", spec));

    for (const bool stopBeforeStart : {true, false}) {
        SCOPED_TRACE(stopBeforeStart ? "stopped before the start" : "stopped while running");
        core::StopFlag stop{stopBeforeStart};
        RecordingSink sink;
        // The first progress report raises the flag, so at most one report arrives.
        if (!stopBeforeStart) sink.onProgress = [&stop](int) { stop = true; };
        EXPECT_EQ(testing_support::outcomeOf(core::convertToFlv(dir / "movie.avi", dir / "out.flv", 320, 240, sink, &stop)),
              testing_support::Outcome::Stopped);
        EXPECT_TRUE(sink.endedWithConversionDone());
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_LE(sink.progressValues.size(), 1U);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.flv"));
    }

    // Without a stop an existing file is simply replaced.
    testing_support::writeFile(dir / "out.flv", "stale");
    core::StopFlag stop{false};
    RecordingSink sink;
    core::convertToFlv(dir / "movie.avi", dir / "out.flv", 320, 240, sink, &stop);
    // FLV files begin with the bytes 'FLV', so this shows the stale file was replaced.
    EXPECT_EQ(testing_support::readFile(dir / "out.flv").substr(0, 3), "FLV");
}

// Five broken pictures must give exactly one decoding notice, and the output must still have 24
// frames.
TEST(ConvertToFlv, DamagedMovieReportsOnlyItsFirstDecodingError) {
    TempDir dir;
    MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.audio = false;
    spec.videoCodec = "mjpeg";
    spec.seconds = 1.0;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "movie.avi", spec));

    // Overwrite five pictures in the middle with bytes that are no JPEG.
    std::string bytes = testing_support::readFile(dir / "movie.avi");
    // Each line gives one video packet's size and its byte position in the file.
    const std::string packets = testing_support::ffprobe(
        dir / "movie.avi", {"-select_streams", "v:0", "-show_entries", "packet=pos,size", "-of", "compact=p=0:nk=0"});
    std::istringstream lines(packets);
    std::string line;
    for (int index = 0; std::getline(lines, line); ++index) {
        // Only packets 5 to 9 are overwritten, five pictures in the middle.
        if (index < 5 || index >= 10) continue;
        size_t size = 0, pos = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "size=%zu|pos=%zu", &size, &pos), 2) << line;
        // The replacement has as many bytes as the packet, which keeps the file length and every
        // other packet's position.
        bytes.replace(pos, size, std::string(size, 'Z'));
    }
    testing_support::writeFile(dir / "damaged.avi", bytes);

    RecordingSink sink;
    core::convertToFlv(dir / "damaged.avi", dir / "out.flv", 160, 120, sink);
    EXPECT_EQ(sink.notices, std::vector<std::u16string>{u"Error while decoding stream #0.0"});
    EXPECT_TRUE(sink.endedWithConversionDone());
    EXPECT_EQ(countFrames(dir / "out.flv"), 24);
}

}  // namespace

namespace {

// With the file size limited to 64 KiB, writing fails partway. The job must report Failed, end
// with conversionDone and remove the unfinished output.
TEST(ConvertToFlv, FullDiskRemovesTheUnfinishedFile) {
    TempDir dir;
    MovieSpec spec;
    spec.seconds = 2.0;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "movie.avi", spec));
    const auto output = dir / "out.flv";
    // The sink and the result exist only inside the lambda, so its own check comes back as
    // cleanEnd.
    const bool cleanEnd = testing_support::runWithFileSizeLimit(64 * 1024, [&] {
        RecordingSink sink;
        const auto result = core::convertToFlv(dir / "movie.avi", output, 320, 240, sink);
        return sink.endedWithConversionDone() && testing_support::outcomeOf(result) == testing_support::Outcome::Failed;
    });
    EXPECT_TRUE(cleanEnd);
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
