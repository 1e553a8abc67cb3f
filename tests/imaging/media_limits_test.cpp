// Pictures and movies that declare more pixels than the program agrees to
// decode are refused from their headers, the way an unreadable file is, and
// hostile sizes from the settings or the command line stay harmless.
#include "app/media_limits.h"
#include "convert/video_converter.h"
#include "imaging/fit_in_box.h"
#include "imaging/frame_grabber.h"
#include "imaging/jpeg_conversion.h"
#include "imaging/picture_loader.h"
#include "imaging/picture_set.h"
#include "imaging/picture_set_plan.h"
#include "imaging/vips_runtime.h"
#include "settings/settings.h"
#include "support/hostile_media.h"
#include "support/media_fixtures.h"
#include "support/phone_media.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

using namespace core;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

testing_support::MovieSpec tinyMovie() {
    testing_support::MovieSpec spec;
    spec.width = 32;
    spec.height = 32;
    spec.seconds = 0.2;
    return spec;
}

TEST(MediaLimits, PicturesAboveThePixelLimitAreRefusedBeforeDecoding) {
    TempDir dir;
    ASSERT_TRUE(testing_support::makeTestPicture(dir / "small.jpg", 48, 32));
    const std::string good = testing_support::readFile(dir / "small.jpg");
    // 60000 x 60000 declared by a JPEG of a few hundred bytes.
    testing_support::writeFile(dir / "lying.jpg", testing_support::withJpegSize(good, 60000, 60000));
    ASSERT_TRUE(testing_support::writePngBomb(dir / "bomb.png", 16000, 16000));
    EXPECT_LT(fs::file_size(dir / "bomb.png"), 64u * 1024);

    Settings settings;
    for (const char* name : {"lying.jpg", "bomb.png"}) {
        for (int32_t angle : {0, 90}) {
            SCOPED_TRACE(std::string(name) + " at angle " + std::to_string(angle));
            EXPECT_FALSE(encodePictureSet(dir / name, settings, angle));
            EXPECT_FALSE(decodePictureFitted(dir / name, angle, 200, 150));
        }
        EXPECT_FALSE(convertPictureToJpeg(dir / name, dir / "converted.jpg"));
    }
    EXPECT_FALSE(fs::exists(dir / "converted.jpg"));
    // The size is still read, so the window can say what the file is.
    EXPECT_EQ(pictureSize(dir / "bomb.png"), (PictureSize{16000, 16000}));
    EXPECT_TRUE(encodePictureSet(dir / "small.jpg", settings, 90));
}

// A phone photo's format: 16000 x 16000 (256 MP, within libheif's own limit)
// declared by a HEIC of a few kilobytes.
TEST(MediaLimits, AHeicDeclaringTooManyPixelsIsRefusedFromItsHeader) {
    TempDir dir;
    ASSERT_TRUE(testing_support::writeStoredPicture(dir / "small.heic", 48, 32, 0));
    const std::string small = testing_support::readFile(dir / "small.heic");
    testing_support::writeFile(dir / "lying.heic", testing_support::withHeifSize(small, 16000, 16000));
    const std::optional<PictureSize> declared = pictureSize(dir / "lying.heic");
    ASSERT_TRUE(declared.has_value());
    EXPECT_EQ(declared->width, 16000);
    EXPECT_EQ(declared->height, 16000);
    const Settings settings;
    EXPECT_FALSE(encodePictureSet(dir / "lying.heic", settings, 90).has_value());
    EXPECT_FALSE(decodePictureFitted(dir / "lying.heic", 0, 200, 150).has_value());
    EXPECT_FALSE(convertPictureToJpeg(dir / "lying.heic", dir / "converted.jpg"));
    EXPECT_TRUE(encodePictureSet(dir / "small.heic", settings, 0).has_value());
}

TEST(MediaLimits, PixelLimitArithmetic) {
    EXPECT_FALSE(exceedsPixelLimit(15811, 15811, kMaxPicturePixels));  // 249.99 MP
    EXPECT_TRUE(exceedsPixelLimit(16000, 16000, kMaxPicturePixels));
    EXPECT_TRUE(exceedsPixelLimit(INT_MAX, INT_MAX, kMaxPicturePixels));
    EXPECT_FALSE(exceedsPixelLimit(0, INT_MAX, kMaxPicturePixels));  // not known yet: left to the decoder
    EXPECT_FALSE(exceedsPixelLimit(8192, 8192, kMaxMovieFramePixels));
    EXPECT_TRUE(exceedsPixelLimit(8193, 8192, kMaxMovieFramePixels));
}

TEST(MediaLimits, MoviesAboveTheFrameLimitFailTheGrabAndTheConversion) {
    TempDir dir;
    testing_support::MovieSpec spec = tinyMovie();
    spec.audio = false;
    spec.videoCodec = "mjpeg";
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "good.avi", spec));
    const std::string good = testing_support::readFile(dir / "good.avi");
    using testing_support::DeclaredIn;
    testing_support::writeFile(dir / "frames-lie.avi", testing_support::withAviSize(good, 16000, 16000, DeclaredIn::Frames));
    testing_support::writeFile(dir / "both-lie.avi", testing_support::withAviSize(good, 16000, 16000, DeclaredIn::Both));
    // A real frame just above the limit: one 8200 x 8200 JPEG is a valid
    // Motion-JPEG stream (libvips writes it in strips, so making it is cheap).
    ASSERT_TRUE(ensureVipsStarted());
    vips::VImage::black(8200, 8200).jpegsave((dir / "big-frame.avi").c_str());

    for (const char* name : {"frames-lie.avi", "both-lie.avi", "big-frame.avi"}) {
        SCOPED_TRACE(name);
        FrameGrabber grabber;
        EXPECT_NE(grabber.grab(dir / name, dir / "still.bmp"), GrabOutcome::FrameWritten);
        EXPECT_FALSE(fs::exists(dir / "still.bmp"));

        if (std::string(name) != "frames-lie.avi") {  // its frames are damaged anyway: no size to refuse
            testing_support::RecordingSink sink;
            const auto result = convertToFlv(dir / name, dir / "out.flv", 400, 300, sink);
            EXPECT_FALSE(fs::exists(dir / "out.flv")) << "a refused movie leaves no output";
            EXPECT_TRUE(sink.endedWithConversionDone());
            EXPECT_FALSE(result) << "the conversion says why it failed";
        }
        std::error_code ignored;
        fs::remove(dir / "still.bmp", ignored);
        fs::remove(dir / "out.flv", ignored);
    }

    // A container that only claims a huge size is harmless: the frames are
    // decoded at their true size (as two fields, since the claimed height
    // is more than twice theirs).
    testing_support::writeFile(dir / "container-lies.avi",
                               testing_support::withAviSize(good, 16000, 16000, DeclaredIn::Container));
    FrameGrabber grabber;
    EXPECT_EQ(grabber.grab(dir / "container-lies.avi", dir / "still.bmp"), GrabOutcome::FrameWritten);
    EXPECT_LT(fs::file_size(dir / "still.bmp"), 64u * 1024);
}

TEST(MediaLimits, HostileSettingsSizesGiveSanePipelineSizes) {
    Settings hostile;
    hostile.thumbWidth = INT_MIN;
    hostile.thumbHeight = 100;
    hostile.imageWidth = INT_MAX;
    hostile.imageHeight = INT_MAX;
    hostile.largeWidth = -5;
    hostile.largeHeight = 0;
    hostile.thumbQuality = 500;
    hostile.imageQuality = INT_MIN;
    hostile.largeImageMode = storedValue(LargeImageMode::ResizeImg);
    const Settings sane = withPipelineSizes(hostile);
    EXPECT_EQ(sane.thumbWidth, 0);
    EXPECT_EQ(sane.imageWidth, kMaxBoxSide);
    EXPECT_EQ(sane.imageHeight, kMaxBoxSide);
    EXPECT_EQ(sane.largeWidth, 0);
    EXPECT_EQ(sane.thumbQuality, 100);
    EXPECT_EQ(sane.imageQuality, 1);
    EXPECT_EQ(sane.rowsNum, hostile.rowsNum);

    TempDir dir;
    ASSERT_TRUE(testing_support::makeTestPicture(dir / "p.jpg", 60, 40));
    const auto plan = planPictureSet(dir / "p.jpg", sane, 0);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->small().size, PictureSize{}) << "a box without width makes no small picture";
    EXPECT_EQ(plan->medium().size, (PictureSize{kMaxBoxSide, kMaxBoxSide * 2 / 3}));
    ASSERT_TRUE(plan->large());
    EXPECT_EQ(plan->large()->size, PictureSize{});

    // The fit itself saturates instead of overflowing, whatever it is given.
    EXPECT_EQ(fitInBox(1, INT_MAX, INT_MIN, 1).width, INT_MIN);
    EXPECT_EQ(fitInBox(INT_MAX, 1, INT_MAX, INT_MAX).width, INT_MAX);
}

TEST(MediaLimits, AlbumtoolConvertRefusesBoxesBeyondTheLargestSide) {
    TempDir dir;
    for (const char* box : {"2147483647x2147483647", "10001x10", "0x10", "-2x4"}) {
        SCOPED_TRACE(box);
        const auto result = testing_support::runAlbumtool({"convert", (dir / "none.avi").string(),
                                                          (dir / "out.flv").string(), box});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("WIDTHxHEIGHT"), std::string::npos);
    }
}

}  // namespace

namespace {

// FFmpeg's own warnings about damaged movies never reach standard error.
TEST(MediaLimits, TheLibrariesPrintNothingUnasked) {
    TempDir dir;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "good.mov", tinyMovie()));
    const std::string good = testing_support::readFile(dir / "good.mov");
    testing_support::writeFile(dir / "cut.mov", testing_support::truncated(good, good.size() / 3));
    testing_support::writeFile(dir / "odd.avi", "RIFF....AVI not really a movie");
    for (const char* name : {"cut.mov", "odd.avi"}) {
        SCOPED_TRACE(name);
        const auto still = testing_support::runAlbumtool({"still", (dir / name).string(), dir.path().string()});
        EXPECT_EQ(still.err.find(" @ 0x"), std::string::npos) << still.err;
        const auto converted =
            testing_support::runAlbumtool({"convert", (dir / name).string(), (dir / "out.flv").string(), "64x48"});
        EXPECT_EQ(converted.err.find(" @ 0x"), std::string::npos) << converted.err;
    }
}

}  // namespace
