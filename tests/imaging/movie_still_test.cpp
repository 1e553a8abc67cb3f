/*
 * Tests grabbing a movie's first frame into a bottom-up 24-bit BMP, with the ffmpeg command line's
 * own decode as the reference. Also tests cutting a movie's base name, making a movie's JPEG still
 * with the html/video.jpg placeholder as fallback, BMP/JPEG conversion, and the albumtool still
 * command. The MovieStillTest fixture points the app context's program folder at a temporary
 * folder and loads the real text table. This lets makeMovieStill find a known placeholder and
 * lookupText give real texts. Helpers run /usr/bin/ffmpeg to make uncompressed movies and to
 * extract reference frames.
 */
#include "imaging/movie_still.h"

#include "app/app_context.h"
#include "app/text_table.h"
#include "imaging/bmp_file.h"
#include "imaging/frame_grabber.h"
#include "imaging/jpeg_conversion.h"
#include "picture_fixtures.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace core;
using testing_support::readFile;
using testing_support::RecordingSink;
using testing_support::runProgram;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Points the program folder at a temporary one with html/video.jpg and the
// real text table, and restores it afterwards.
class MovieStillTest : public testing::Test {
protected:
    void SetUp() override {
        // The current folder is saved before it is replaced, so TearDown can put it back.
        m_savedFolder = appContext().programFolder;
        std::filesystem::create_directories(m_program / "html");
        // A 120x90 gradient placeholder, whose bytes can be told apart from any grabbed still.
        imaging_test::writeGradientPicture(m_program / "html" / "video.jpg", 120, 90);
        appContext().programFolder = m_program.path();
        // The table comes from the real program folder's app.dat, so status texts are table texts
        // and not keys.
        appContext().textTable = loadTextTable(testing_support::programFolder() / "app.dat");
    }
    void TearDown() override { appContext().programFolder = m_savedFolder; }

    std::string placeholder() const { return readFile(m_program / "html" / "video.jpg"); }

    // m_program is the temporary program folder; m_work holds movies and outputs.
    TempDir m_program;
    TempDir m_work;

private:
    std::filesystem::path m_savedFolder;
};

// A movie whose frames are stored uncompressed, so the grabbed pixels can be
// compared byte for byte.
std::filesystem::path makeRawMovie(const std::filesystem::path& path, int width, int height) {
    // A lavfi test pattern at 25 frames per second for 0.2 seconds, stored as raw BGR video. The
    // grabbed frame can therefore match exactly. -y overwrites an earlier file.
    const auto result = runProgram("/usr/bin/ffmpeg",
                                   {"-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
                                    "-t", "0.2", "-c:v", "rawvideo", "-pix_fmt", "bgr24", path.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return path;
}

// The movie's first frame as top-down BGR rows without padding, by the ffmpeg CLI.
std::string firstFrameBgr(const std::filesystem::path& movie) {
    // Writing to "-" puts the frame on standard output, so result.out holds width × height × 3
    // bytes.
    const auto result = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", movie.string(), "-frames:v", "1", "-f",
                                                       "rawvideo", "-pix_fmt", "bgr24", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

uint32_t readLittleEndian(const std::string& bytes, size_t offset, int size) {
    uint32_t value = 0;
    // Bytes are read from the highest offset down, giving little-endian order: the bytes 0x34 0x12
    // with size 2 give 0x1234.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// Mean absolute difference between the BMP's pixels and top-down BGR rows.
double bmpDifference(const std::string& bmp, const std::string& reference, int width, int height) {
    // BMP rows are padded to a multiple of four bytes.
    const uint32_t stride = bmpRowStride(width);
    double total = 0;
    for (int y = 0; y < height; ++y) {
        // BMP rows run bottom-up, so reference row y is read from BMP row height-1-y, after the
        // header.
        const size_t bmpRow = kBmpHeaderSize + static_cast<size_t>(height - 1 - y) * stride;
        // Only the width × 3 pixel bytes are compared; the row padding is skipped.
        for (int x = 0; x < width * 3; ++x) {
            total += std::abs(static_cast<uint8_t>(bmp[bmpRow + x]) -
                              static_cast<uint8_t>(reference[static_cast<size_t>(y) * width * 3 + x]));
        }
    }
    return total / (static_cast<double>(width) * height * 3);
}

TEST(FrameGrabber, WritesTheFirstFrameAsBottomUpBmp) {
    TempDir dir;
    struct Case {
        int width, height;
        uint32_t rowBytes;
    };
    // The row bytes are width × 3 padded to four: 960 is already aligned, 963 becomes 964, and 99
    // becomes 100.
    for (const Case c : {Case{320, 240, 960}, Case{321, 240, 964}, Case{33, 7, 100}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto movie = makeRawMovie(dir / ("raw" + std::to_string(c.width) + ".avi"), c.width, c.height);
        const auto bmpPath = dir / "frame.bmp";
        // grabFrame returns 0 when the BMP was written.
        ASSERT_EQ(FrameGrabber().grabFrame(movie, bmpPath), 0);
        const std::string bmp = readFile(bmpPath);
        const uint32_t sampleLength = c.rowBytes * c.height;
        ASSERT_EQ(bmp.size(), 54 + sampleLength);

        std::string expectedHeader = testing_support::bytes({'B', 'M'});
        // The header fields, each little-endian, are: file size, reserved, pixel offset 54, info
        // header size 40, width, a positive height (bottom-up rows), one plane, and 24 bits per
        // pixel. Six zero fields follow.
        for (auto [value, size] : std::initializer_list<std::pair<uint32_t, int>>{
                 {54 + sampleLength, 4}, {0, 4}, {54, 4}, {40, 4}, {uint32_t(c.width), 4}, {uint32_t(c.height), 4},
                 {1, 2}, {24, 2}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}}) {
            for (int i = 0; i < size; ++i) expectedHeader.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        EXPECT_EQ(bmp.substr(0, 54), expectedHeader);
        EXPECT_EQ(readLittleEndian(bmp, 2, 4), bmp.size());

        const std::string reference = firstFrameBgr(movie);
        ASSERT_EQ(reference.size(), size_t(c.width) * c.height * 3);
        // The source frames are uncompressed, so the difference must be exactly zero.
        EXPECT_EQ(bmpDifference(bmp, reference, c.width, c.height), 0.0);
        for (int y = 0; y < c.height; ++y) {  // the row padding is zero
            for (uint32_t x = c.width * 3; x < c.rowBytes; ++x) ASSERT_EQ(bmp[54 + y * c.rowBytes + x], '\0');
        }
    }
}

TEST(FrameGrabber, CompressedMovieMatchesItsDecodedFirstFrame) {
    TempDir dir;
    testing_support::MovieSpec spec;
    spec.seconds = 0.5;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "m.avi", spec));
    ASSERT_EQ(FrameGrabber().grabFrame(dir / "m.avi", dir / "m.bmp"), 0);
    const std::string bmp = readFile(dir / "m.bmp");
    // 230454 = 54 + 960 × 240, which is a 320x240 frame, the size compared below.
    EXPECT_EQ(bmp.size(), 230454u);
    // Chroma interpolation may differ slightly from the command line's scaler.
    EXPECT_LT(bmpDifference(bmp, firstFrameBgr(dir / "m.avi"), 320, 240), 2.0);
}

TEST(FrameGrabber, NoMovieNoVideoOrNoPathGiveMinusOneAndNoFile) {
    TempDir dir;
    writeFile(dir / "text.avi", "not a movie at all");
    testing_support::MovieSpec spec;
    // The sine source gives a WAV with audio and no video stream.
    ASSERT_EQ(runProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.3",
                                             (dir / "tone.wav").string()})
                  .exitCode,
              0);
    // A text file, an audio-only file, a missing file and an empty path each give -1 and leave no
    // BMP behind.
    for (const auto& movie : {dir / "text.avi", dir / "tone.wav", dir / "missing.avi", std::filesystem::path()}) {
        SCOPED_TRACE(movie);
        EXPECT_EQ(FrameGrabber().grabFrame(movie, dir / "out.bmp"), -1);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
    }
}

TEST(FrameGrabber, OpensLocalFilesOnly) {
    TempDir dir;
    testing_support::MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.seconds = 0.2;
    spec.audio = false;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "m.avi", spec));
    ASSERT_EQ(FrameGrabber().grabFrame(dir / "m.avi", dir / "file.bmp"), 0);
    // The same movie behind an address: an album file must not make us open one.
    EXPECT_EQ(FrameGrabber().grabFrame(testing_support::dataAddressOf(dir / "m.avi"), dir / "address.bmp"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "address.bmp"));

    // A stop request interrupts the library's reads.
    StopFlag stop{true};
    // The stop flag is already set when the grab starts, so no frame is written.
    EXPECT_NE(FrameGrabber().grab(dir / "m.avi", dir / "stopped.bmp", &stop), GrabOutcome::FrameWritten);
    EXPECT_FALSE(std::filesystem::exists(dir / "stopped.bmp"));
}

TEST(MovieBaseName, CutsBeforeTheLastDot) {
    // Only a dot in the file name counts, so a dot in a folder name is ignored. ".mov" leaves an
    // empty base. UTF-8 path bytes come back as UTF-16 text, and an upper-case extension is cut
    // too.
    const std::pair<const char*, std::u16string> cases[] = {
        {"/movies/holiday.avi", u"holiday"}, {"clip.final.mpg", u"clip.final"}, {"/a.b/noextension", u"noextension"},
        {"/movies/.mov", u""},               {"\xC3\xA4 x.MOV", u"\u00E4 x"},
    };
    for (const auto& [path, base] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(movieBaseName(path), base);
    }
}

TEST_F(MovieStillTest, FirstFrameBecomesTheJpegAndTheBmpIsDeleted) {
    testing_support::MovieSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 0.5;
    spec.videoCodec = "mpeg1video";
    ASSERT_TRUE(testing_support::makeTestMovie(m_work / "clip.final.mpg", spec));
    const auto folder = m_work / "w";
    std::filesystem::create_directory(folder);
    RecordingSink sink;

    // The still is named after the base name in the given folder and has the movie's size. It
    // carries no metadata and is not the placeholder. The intermediate BMP is deleted, and no
    // status text appears.
    const auto still = makeMovieStill(m_work / "clip.final.mpg", folder, m_program.path(), sink);
    EXPECT_EQ(still, folder / "clip.final.jpg");
    EXPECT_EQ(imaging_test::decodedSize(still), (PictureSize{176, 144}));
    EXPECT_FALSE(imaging_test::hasMetadata(still));
    EXPECT_FALSE(std::filesystem::exists(folder / "clip.final.bmp"));
    EXPECT_NE(readFile(still), placeholder());
    EXPECT_TRUE(sink.statusTexts.empty());
}

TEST_F(MovieStillTest, PlaceholderOnlyWhenNoStillExists) {
    writeFile(m_work / "fake.mpg", "no movie here");
    RecordingSink sink;

    // No still yet: the placeholder is copied.
    EXPECT_EQ(makeMovieStill(m_work / "fake.mpg", m_work.path(), m_program.path(), sink), m_work / "fake.jpg");
    EXPECT_EQ(readFile(m_work / "fake.jpg"), placeholder());

    // An earlier still stays when the new grab yields nothing.
    writeFile(m_work / "fake.jpg", "earlier still");
    // A JPEG already exists, so the placeholder does not replace it.
    makeMovieStill(m_work / "fake.mpg", m_work.path(), m_program.path(), sink);
    EXPECT_EQ(readFile(m_work / "fake.jpg"), "earlier still");

    // An empty BMP is neither converted nor removed.
    std::filesystem::remove(m_work / "fake.jpg");
    writeFile(m_work / "fake.bmp", "");
    // The empty BMP is neither converted nor deleted. No JPEG exists, so the placeholder is
    // copied.
    makeMovieStill(m_work / "fake.mpg", m_work.path(), m_program.path(), sink);
    EXPECT_TRUE(std::filesystem::exists(m_work / "fake.bmp"));
    EXPECT_EQ(readFile(m_work / "fake.jpg"), placeholder());

    // Not a movie is no error: nothing in the status line.
    EXPECT_TRUE(sink.statusTexts.empty());

    // Without a placeholder the path is still returned, with no file behind it.
    std::filesystem::remove(m_program / "html" / "video.jpg");
    std::filesystem::remove(m_work / "fake.jpg");
    // Even with no placeholder to copy, the expected still path is returned.
    EXPECT_EQ(makeMovieStill(m_work / "fake.mpg", m_work.path(), m_program.path(), sink), m_work / "fake.jpg");
    EXPECT_FALSE(std::filesystem::exists(m_work / "fake.jpg"));
}

TEST_F(MovieStillTest, FailedGrabShowsTheTextForASecond) {
    testing_support::MovieSpec spec;
    spec.seconds = 0.3;
    ASSERT_TRUE(testing_support::makeTestMovie(m_work / "m.avi", spec));
    const auto missingFolder = m_work / "missing";
    RecordingSink sink;

    // The output folder does not exist, so the grab fails. The call shows the failure text and
    // takes at least a second.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(makeMovieStill(m_work / "m.avi", missingFolder, m_program.path(), sink), missingFolder / "m.jpg");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_EQ(sink.statusTexts.size(), 1u);
    EXPECT_EQ(sink.statusTexts[0], lookupText(u"CantCreatePreviewFromMovie"));
    EXPECT_NE(sink.statusTexts[0], u"CantCreatePreviewFromMovie");  // the text table's text, not the key
    // makeMovieStill does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

TEST(JpegConversion, ConvertsBmpAndKeepsTheTargetOnFailure) {
    TempDir dir;
    ASSERT_TRUE(testing_support::makeTestPicture(dir / "p.bmp", 200, 150));
    // convertPictureToJpeg accepts both BMP and JPEG sources.
    EXPECT_TRUE(convertPictureToJpeg(dir / "p.bmp", dir / "p.jpg"));
    EXPECT_EQ(imaging_test::decodedSize(dir / "p.jpg"), (PictureSize{200, 150}));
    EXPECT_TRUE(convertPictureToJpeg(dir / "p.jpg", dir / "again.jpg"));
    EXPECT_EQ(imaging_test::decodedSize(dir / "again.jpg"), (PictureSize{200, 150}));

    writeFile(dir / "bad.bmp", "BM broken");
    writeFile(dir / "kept.jpg", "earlier");
    // A broken source makes the conversion fail, and an existing target keeps its bytes.
    EXPECT_FALSE(convertPictureToJpeg(dir / "bad.bmp", dir / "kept.jpg"));
    EXPECT_EQ(readFile(dir / "kept.jpg"), "earlier");
}

TEST(AlbumtoolStill, MakesTheStillAndPrintsItsPath) {
    TempDir program;
    TempDir work;
    std::filesystem::create_directories(program / "html");
    std::filesystem::copy_file(testing_support::programFolder() / "app.dat", program / "app.dat");
    imaging_test::writeGradientPicture(program / "html" / "video.jpg", 64, 48);
    testing_support::MovieSpec spec;
    spec.seconds = 0.3;
    ASSERT_TRUE(testing_support::makeTestMovie(work / "\xC3\xA4 movie.avi", spec));
    writeFile(work / "fake.avi", "no movie");
    // Appending an empty component gives the folder path a trailing separator.
    const std::string folder = (program / "").string();

    auto result = testing_support::runAlbumtool(
        {"--program-folder", folder, "still", (work / "\xC3\xA4 movie.avi").string(), work.path().string()});
    // On success the command exits with 0 and prints the still's path and a newline. The still has
    // the test movie's default 320x240 size.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, (work / "\xC3\xA4 movie.jpg").string() + "\n");
    EXPECT_EQ(imaging_test::decodedSize(work / "\xC3\xA4 movie.jpg"), (PictureSize{320, 240}));

    result = testing_support::runAlbumtool({"--program-folder", folder, "still", (work / "fake.avi").string(),
                                            work.path().string()});
    // A file that is not a movie still exits with 0, because the placeholder is copied.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(work / "fake.jpg"), readFile(program / "html" / "video.jpg"));

    std::filesystem::remove(program / "html" / "video.jpg");
    result = testing_support::runAlbumtool({"--program-folder", folder, "still", (work / "fake2.avi").string(),
                                            work.path().string()});
    // With no placeholder the command exits with 1 and prints nothing.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.empty());

    // A missing folder argument gives exit code 2. A folder that does not exist gives 1.
    EXPECT_EQ(testing_support::runAlbumtool({"still", (work / "fake.avi").string()}).exitCode, 2);
    EXPECT_EQ(testing_support::runAlbumtool({"still", (work / "fake.avi").string(), (work / "nofolder").string()})
                  .exitCode,
              1);
}

}  // namespace
