// Pipes and devices named like pictures, movies or albums are never read:
// albumtool build and pack finish at once instead of waiting for a writer.
#include "album/album_file.h"
#include "app/text.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// albumtool under a time limit: a hang shows as exit code 124, not as a stuck test.
testing_support::CommandResult albumtoolWithin(int seconds, const std::vector<std::string>& args) {
    std::vector<std::string> all = {std::to_string(seconds), (testing_support::programFolder() / "albumtool").string()};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::runProgram("/usr/bin/timeout", all);
}

TEST(SpecialFiles, BuildSkipsPipesAndDevicesAndFinishes) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "x.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "clip.avi").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    ASSERT_TRUE(testing_support::makeTestPicture(dir / "real.jpg", 40, 30));
    core::Album album;
    for (const char* name : {"x.jpg", "clip.avi", "zero.jpg", "real.jpg"}) {
        album.entries.push_back({core::fromPath(dir / name), 0});
    }
    ASSERT_TRUE(core::saveAlbum(dir / "a.gal", album));

    const auto result = albumtoolWithin(60, {"build", (dir / "a.gal").string(), (dir / "out").string()});
    ASSERT_NE(result.exitCode, 124) << "albumtool build hung";
    EXPECT_EQ(result.exitCode, 3) << result.err;  // built, with the special files left out
    const fs::path gallery = dir / "out" / "ToWeb";
    EXPECT_FALSE(fs::exists(gallery / "p" / "00.jpg"));  // the pipe: nothing to make
    EXPECT_FALSE(fs::exists(gallery / "w" / "01.avi"));  // no copy of a pipe
    EXPECT_FALSE(fs::exists(gallery / "p" / "02.jpg"));
    EXPECT_TRUE(fs::exists(gallery / "p" / "03.jpg"));
    EXPECT_TRUE(fs::exists(gallery / "galdata.js"));

    // An album file that is a pipe is refused, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.gal").c_str(), 0644), 0);
    const auto fromPipe = albumtoolWithin(20, {"build", (dir / "pipe.gal").string(), (dir / "out2").string()});
    EXPECT_EQ(fromPipe.exitCode, 1) << fromPipe.err;
}

TEST(SpecialFiles, PackLeavesOutAPipeNamedLikeAPicture) {
    TempDir dir;
    fs::create_directories(dir / "ToWeb" / "p");
    testing_support::writeFile(dir / "ToWeb" / "index.html", "<html></html>");
    ASSERT_EQ(::mkfifo((dir / "ToWeb" / "p" / "x.jpg").c_str(), 0644), 0);
    const auto result = albumtoolWithin(20, {"pack", (dir / "ToWeb").string(), (dir / "ToWeb.pkg").string()});
    ASSERT_NE(result.exitCode, 124) << "albumtool pack hung";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("x.jpg"), std::string::npos) << result.err;
    EXPECT_GT(fs::file_size(dir / "ToWeb.pkg"), 0u);
}

}  // namespace
