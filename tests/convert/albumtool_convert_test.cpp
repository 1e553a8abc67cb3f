// albumtool convert, run as a program.
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::runAlbumtool;
using testing_support::TempDir;

namespace {

TEST(AlbumtoolConvert, ConvertsAndReportsFailures) {
    TempDir dir;
    testing_support::MovieSpec spec;
    spec.seconds = 1.0;
    // The file name carries a non-ASCII letter, so the paths are passed through as UTF-8.
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "m\xC3\xA4rz.avi", spec));

    // The last argument is the WIDTHxHEIGHT box that the output is fitted into.
    const auto converted = runAlbumtool({"convert", (dir / "m\xC3\xA4rz.avi").string(), (dir / "out.flv").string(), "100x100"});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(converted.err, "") << "on a pipe only problems are printed";
    EXPECT_EQ(testing_support::probeStream(dir / "out.flv", "v:0", "width"), "100");
    EXPECT_EQ(testing_support::probeStream(dir / "out.flv", "v:0", "height"), "76");  // 75 made even

    testing_support::writeFile(dir / "text.avi", "no movie");
    // A file that is no movie fails with exit code 1, a message naming it, and no output file left
    // behind.
    const auto failed = runAlbumtool({"convert", (dir / "text.avi").string(), (dir / "text.flv").string(), "100x100"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("text.avi"), std::string::npos) << failed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "text.flv"));

    // --web: the MP4 web video, with the same box and failures.
    const auto web =
        runAlbumtool({"convert", "--web", (dir / "m\xC3\xA4rz.avi").string(), (dir / "out.mp4").string(), "100x100"});
    EXPECT_EQ(web.exitCode, 0) << web.err;
    EXPECT_EQ(web.err, "");
    EXPECT_EQ(testing_support::probeStream(dir / "out.mp4", "v:0", "codec_name"), "h264");
    EXPECT_EQ(testing_support::probeStream(dir / "out.mp4", "v:0", "height"), "74");  // 75 made even, never above the box
    const auto webFailed =
        runAlbumtool({"convert", "--web", (dir / "text.avi").string(), (dir / "text.mp4").string(), "100x100"});
    EXPECT_EQ(webFailed.exitCode, 1);
    EXPECT_NE(webFailed.err.find("text.avi: not a movie that can be read"), std::string::npos) << webFailed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "text.mp4"));

    // Each of these is a usage error with exit code 2: --web with no box, missing arguments, a box
    // not written as WIDTHxHEIGHT, a zero width, or a missing height.
    const std::vector<std::vector<std::string>> usageErrors = {
        {"convert", "--web", "a.avi", "b.mp4"},
        {"convert"},
        {"convert", "a.avi", "b.flv"},
        {"convert", "a.avi", "b.flv", "100by100"},
        {"convert", "a.avi", "b.flv", "0x100"},
        {"convert", "a.avi", "b.flv", "100x"},
    };
    for (const auto& args : usageErrors) {
        EXPECT_EQ(runAlbumtool(args).exitCode, 2) << args.size() << ' ' << args.back();
    }
}

}  // namespace
