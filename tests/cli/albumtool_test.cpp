/*
 * Runs albumtool show and its argument handling as a separate program. A saved album is printed as
 * tab-separated lines: one item line per entry with path, text and number, then the name and the
 * alias, all in UTF-8. Unreadable input gives exit code 1 and a single error line naming the path.
 */
#include "album/album_file.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::runAlbumtool;
using testing_support::TempDir;

namespace {

// The stored text "Sun; sea;90" is shown as "Sun; sea", cut at its last semicolon; the entry with
// no text gets an empty text field and 0.
TEST(AlbumtoolShow, PrintsItemsNameAndAlias) {
    TempDir dir;
    core::Album album;
    album.entries = {{u"/photos/a b.jpg", 90}, {u"/photos/\u00C4.mpg", 0}, {u"/photos/new.jpg", 0}};
    album.itemTexts = {{u"/photos/a b.jpg", u"Sun; sea;90"}, {u"/photos/\u00C4.mpg", u"Film;0"}};
    album.albumName = u"Holiday \u4E2D";
    album.alias = u"hol";
    ASSERT_TRUE(core::saveAlbum(dir / "a.gal", album));

    const auto result = runAlbumtool({"show", (dir / "a.gal").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "item\t/photos/a b.jpg\tSun; sea\t90\n"
              "item\t/photos/\xC3\x84.mpg\tFilm\t0\n"
              "item\t/photos/new.jpg\t\t0\n"
              "name\tHoliday \xE4\xB8\xAD\n"
              "alias\thol\n");
}

TEST(AlbumtoolShow, BadFilesAndUsage) {
    TempDir dir;
    testing_support::writeFile(dir / "bad.gal", "\x01\x02\x03");
    ASSERT_TRUE(testing_support::makeTestPicture(dir / "photo.jpg", 48, 32));
    // A missing file, three junk bytes and a real picture are each refused with exactly one error
    // line and nothing on standard output.
    for (const auto& path : {dir / "missing.gal", dir / "bad.gal", dir / "photo.jpg"}) {
        const auto result = runAlbumtool({"show", path.string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(path.string()), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_TRUE(result.out.empty());
    }
    // Usage errors give exit code 2, while --help and --version succeed.
    EXPECT_EQ(runAlbumtool({"show"}).exitCode, 2);
    EXPECT_EQ(runAlbumtool({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(runAlbumtool({"--bogus"}).exitCode, 2);
    EXPECT_EQ(runAlbumtool({"--help"}).exitCode, 0);
    const auto version = runAlbumtool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "albumtool 2.01\n");
}

}  // namespace
