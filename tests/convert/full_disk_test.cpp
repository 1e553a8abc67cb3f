// A conversion onto a disk that fills up: it ends at once with the system's
// reason and leaves no partial file. Runs only as root, which may mount the
// tiny tmpfs it needs.
#include "convert/movie_conversion.h"
#include "convert/video_converter.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"
#include "support/tiny_filesystem.h"

#include <gtest/gtest.h>

#include <chrono>

using testing_support::RecordingSink;
using testing_support::TempDir;
using testing_support::TinyFilesystem;

namespace {

TEST(FullDisk, AConversionEndsAtOnceWithTheSystemsReason) {
    TempDir dir;
    testing_support::MovieSpec spec;
    spec.seconds = 40;  // many times what the disk holds
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "long.avi", spec));
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "web video" : "FLV");
        const TinyFilesystem disk(dir / "disk", 256 * 1024);
        if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        const auto output = dir / "disk" / (web ? "out.mp4" : "out.flv");
        RecordingSink sink;
        core::Result<void> result;
        const auto afterFullest = disk.runAndTimeAfterFullest([&] {
            result = web ? core::convertToWebVideo(dir / "long.avi", output, 640, 480, sink)
                         : core::convertToFlv(dir / "long.avi", output, 640, 480, sink);
        });
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message().find("No space left on device"), std::string::npos)
            << result.error().message();
        EXPECT_LT(afterFullest, std::chrono::seconds(1));
        EXPECT_FALSE(std::filesystem::exists(output)) << "no partial output";
        EXPECT_TRUE(sink.endedWithConversionDone());
    }
}

}  // namespace
