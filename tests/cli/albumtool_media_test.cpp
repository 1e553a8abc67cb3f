// albumtool new, add and build FOLDER: albums and galleries made straight from
// the files a phone or camera gives.
#include "album/album_file.h"
#include "app/file_io.h"
#include "app/text.h"
#include "gallery/gallery_files.h"
#include "settings/settings.h"
#include "support/phone_media.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <utime.h>

using testing_support::runAlbumtool;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

class AlbumtoolMedia : public ::testing::Test {
protected:
    // Each test gets a phone/Camera folder holding a portrait JPEG stored with a 90-degree angle,
    // a landscape PNG and an .AAE file that is neither a photo nor a movie.
    void SetUp() override {
        fs::create_directories(m_dir / "phone" / "Camera");
        ASSERT_TRUE(testing_support::writeStoredPicture(photo("b-portrait.jpg"), 30, 40, 90));
        ASSERT_TRUE(testing_support::writeStoredPicture(photo("a-shot.png"), 40, 30, 0));
        testing_support::writeFile(photo("IMG_0001.AAE"), "<plist/>");
    }

    fs::path photo(const std::string& name) const { return m_dir / "phone" / "Camera" / name; }

    // Loads the album file into an Album; a failed load is reported as a test failure but still
    // returns the empty album.
    core::Album loaded(const fs::path& file) const {
        core::Album album;
        EXPECT_TRUE(core::loadAlbum(file, album)) << file;
        return album;
    }

    // A program folder with the shipped templates and small picture sizes.
    fs::path programFolder() {
        // The program folder gets the shipped html templates and app.dat, plus saved settings of
        // 40x30 thumbnails and 80x60 pictures, so builds stay small and fast.
        const fs::path program = m_dir / "program";
        EXPECT_TRUE(core::copyFolder(testing_support::programFolder() / "html", program / "html"));
        fs::copy_file(testing_support::programFolder() / "app.dat", program / "app.dat",
                      fs::copy_options::overwrite_existing);
        core::Settings settings;
        settings.thumbWidth = 40;
        settings.thumbHeight = 30;
        settings.imageWidth = 80;
        settings.imageHeight = 60;
        EXPECT_TRUE(core::saveSettings(program, settings));
        return program;
    }

    TempDir m_dir;
};

TEST_F(AlbumtoolMedia, NewMakesAnAlbumFromAFolderWithPicturesUprightAndUnknownFilesNamed) {
    const fs::path album = m_dir / "trip.gal";
    const auto result = runAlbumtool({"new", album.string(), "--name", "Trip \xC3\xA9t\xC3\xA9", "--alias", "trip",
                                      (m_dir / "phone").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The .AAE file is named on stderr, and the run still succeeds with the two pictures.
    EXPECT_NE(result.err.find("IMG_0001.AAE"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("2 added"), std::string::npos) << result.out;

    const core::Album made = loaded(album);
    ASSERT_EQ(made.entries.size(), 2u);
    // Without --sort, entries are ordered by path, so a-shot.png comes before b-portrait.jpg.
    EXPECT_EQ(made.entries[0].path, core::fromPath(photo("a-shot.png")));  // sorted by path
    EXPECT_EQ(made.entries[0].angle, 0);
    EXPECT_EQ(made.entries[1].path, core::fromPath(photo("b-portrait.jpg")));
    EXPECT_EQ(made.entries[1].angle, 90);
    // The angle is also written into the entry's item text, where parseItemText reads it back.
    EXPECT_EQ(core::parseItemText(made.itemText(made.entries[1].path)).angle, 90);
    // The name given on the command line as UTF-8 is stored as UTF-16 text.
    EXPECT_EQ(made.albumName, u"Trip \u00e9t\u00e9");
    EXPECT_EQ(made.alias, u"trip");

    // "new" never overwrites an album.
    const auto again = runAlbumtool({"new", album.string(), photo("a-shot.png").string()});
    // A second "new" on an existing album fails with exit code 1 and leaves it unchanged.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
}

TEST_F(AlbumtoolMedia, AddAppendsInTheGivenOrderAndSkipsWhatTheAlbumHas) {
    const fs::path album = m_dir / "a.gal";
    ASSERT_EQ(runAlbumtool({"new", album.string(), "--sort", "name", photo("b-portrait.jpg").string()}).exitCode, 0);
    testing_support::writeFile(m_dir / "clip.webm", "x");
    // add keeps the order given on the command line instead of sorting; the .webm file is accepted
    // even though it holds only one byte.
    const auto result = runAlbumtool(
        {"add", album.string(), (m_dir / "clip.webm").string(), photo("b-portrait.jpg").string(),
         photo("a-shot.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // b-portrait.jpg is already in the album, so it is reported and skipped, and the exit code
    // stays 0.
    EXPECT_NE(result.err.find("already in the album"), std::string::npos) << result.err;
    const core::Album made = loaded(album);
    ASSERT_EQ(made.entries.size(), 3u);
    EXPECT_EQ(made.entries[1].path, core::fromPath(m_dir / "clip.webm"));
    EXPECT_EQ(made.entries[2].path, core::fromPath(photo("a-shot.png")));
}

TEST_F(AlbumtoolMedia, ErrorsAreClearAndWriteNothing) {
    fs::create_directories(m_dir / "empty");
    fs::create_directories(m_dir / "only-notes");
    testing_support::writeFile(m_dir / "only-notes" / "notes.txt", "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    const std::string album = (m_dir / "x.gal").string();
    // Runtime errors exit with 1 and bad arguments, such as an unknown sort or a missing source,
    // exit with 2. Each case also names the expected message text.
    const std::vector<Case> cases = {
        {{"new", album, (m_dir / "empty").string()}, 1, "no photos or movies in"},
        {{"new", album, (m_dir / "only-notes").string()}, 1, "no photos or movies in"},
        {{"new", album, (m_dir / "nowhere").string()}, 1, "no such file or folder"},
        {{"new", album, "--sort", "size", photo("a-shot.png").string()}, 2, "usage:"},
        {{"new", album}, 2, "usage:"},
        {{"add", album, photo("a-shot.png").string()}, 1, "cannot read album file"},
        {{"build", (m_dir / "empty").string(), (m_dir / "out").string()}, 1, "no photos or movies in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto result = runAlbumtool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        // No failing run may leave an album file behind, including "add" on an album that was
        // never made.
        EXPECT_FALSE(fs::exists(album));
    }
    // A build of an empty folder stops before creating the gallery folder.
    EXPECT_FALSE(fs::exists(m_dir / "out" / "ToWeb"));
}

TEST_F(AlbumtoolMedia, BuildFolderMakesTheGalleryOfAFolderNamedAfterIt) {
    const fs::path program = programFolder();
    // Neither has a capture time: the file times order them, the portrait first.
    const utimbuf older{1500000000, 1500000000};
    const utimbuf newer{1600000000, 1600000000};
    ASSERT_EQ(::utime(photo("b-portrait.jpg").c_str(), &older), 0);
    ASSERT_EQ(::utime(photo("a-shot.png").c_str(), &newer), 0);
    const auto result = runAlbumtool({"--program-folder", program.string(), "build",
                                      (m_dir / "phone" / "Camera").string() + "/", (m_dir / "out").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("IMG_0001.AAE"), std::string::npos) << result.err;
    const fs::path gallery = m_dir / "out" / "ToWeb";
    // On success stdout holds only the path of the gallery's index page and a newline.
    EXPECT_EQ(result.out, (gallery / "index.html").string() + "\n");
    // Both are pictures, each a JPEG; the portrait one upright.
    const std::string galdata = testing_support::readFile(gallery / "galdata.js");
    // galdata.js is searched as UTF-16LE, the encoding it is checked in, for the folder name
    // "Camera".
    EXPECT_NE(galdata.find(testing_support::utf16le(u"Camera")), std::string::npos);
    // Pictures are scaled to fit the 80x60 box. The upright 30x40 portrait becomes 45x60 and the
    // 40x30 landscape becomes 80x60.
    EXPECT_EQ(testing_support::pictureDimensions(gallery / "w" / "00.jpg"), (std::pair{45, 60}));
    EXPECT_EQ(testing_support::pictureDimensions(gallery / "w" / "01.jpg"), (std::pair{80, 60}));
    // The PNG's own name stays only as the name a download is saved under.
    EXPECT_EQ(galdata.find(testing_support::utf16le(u"01.png")), std::string::npos);
    EXPECT_NE(galdata.find(testing_support::utf16le(u"01.jpg")), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(gallery)) {
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
    }
}

TEST_F(AlbumtoolMedia, ANameThatIsNotUtf8IsBuiltLikeAnyOtherAndShownWithEscapes) {
    const fs::path program = programFolder();
    // "café.jpg" as a Latin-1 system names it: one byte 0xE9, no valid UTF-8.
    const fs::path latin1 = m_dir / "old" / "caf\xE9.jpg";
    fs::create_directories(latin1.parent_path());
    fs::copy_file(photo("b-portrait.jpg"), latin1);
    const fs::path album = m_dir / "old.gal";
    const auto made = runAlbumtool({"new", album.string(), latin1.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto shown = runAlbumtool({"show", album.string()});
    // show prints the name's invalid byte as a hex escape instead of passing it through raw.
    EXPECT_NE(shown.out.find("caf\\xE9.jpg"), std::string::npos) << shown.out;

    const auto built = runAlbumtool({"--program-folder", program.string(), "build", album.string(),
                                     (m_dir / "out").string()});
    EXPECT_EQ(built.exitCode, 0) << built.err;
    // The build must read the file under its raw byte name, so no "could not be read" message may
    // appear.
    EXPECT_EQ(built.err.find("could not be read"), std::string::npos) << built.err;
    EXPECT_EQ(testing_support::pictureDimensions(m_dir / "out" / "ToWeb" / "w" / "00.jpg"), (std::pair{45, 60}));
}

TEST_F(AlbumtoolMedia, ATruncatedMovieIsLeftOutNamedAndTheBuildSaysSoInItsStatus) {
    const fs::path program = programFolder();
    const fs::path folder = m_dir / "phone" / "Camera";
    // The index of this MP4 comes last: cut in half, no picture of it can be read.
    const fs::path whole = m_dir / "whole.mp4";
    ASSERT_TRUE(testing_support::writeStoredMovie(whole, 64, 48, 0));
    const std::string bytes = testing_support::readFile(whole);
    testing_support::writeFile(folder / "c-cut.mp4", bytes.substr(0, bytes.size() / 2));
    // The photos are older: the movie is the third item.
    const utimbuf older{1500000000, 1500000000};
    ASSERT_EQ(::utime(photo("b-portrait.jpg").c_str(), &older), 0);
    ASSERT_EQ(::utime(photo("a-shot.png").c_str(), &older), 0);

    const auto result = runAlbumtool({"--program-folder", program.string(), "build", folder.string(),
                                      (m_dir / "out").string()});
    // Exit code 3 means the gallery was written but an item was left out; stdout still gives the
    // index path.
    EXPECT_EQ(result.exitCode, 3) << result.err;
    const fs::path gallery = m_dir / "out" / "ToWeb";
    EXPECT_EQ(result.out, (gallery / "index.html").string() + "\n");
    EXPECT_NE(result.err.find("c-cut.mp4"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Cannot take a picture"), std::string::npos) << result.err;
    // Every message once.
    const auto once = [&result](const std::string& text) {
        const size_t first = result.err.find(text);
        return first != std::string::npos && result.err.find(text, first + 1) == std::string::npos;
    };
    // The status block and the movie's name each appear exactly once; a count of two would show a
    // repeated message.
    EXPECT_TRUE(once("Items reused from earlier builds")) << result.err;
    EXPECT_TRUE(once("c-cut.mp4")) << result.err;
    // The two photos are the gallery; nothing was made of the movie.
    for (const auto& entry : fs::directory_iterator(gallery / "w")) {
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
    }
    // The photos take 00 and 01; no 02 means nothing was made for the movie that came third.
    EXPECT_TRUE(fs::exists(gallery / "w" / "01.jpg"));
    EXPECT_FALSE(fs::exists(gallery / "w" / "02.jpg"));
}

TEST_F(AlbumtoolMedia, NewAndAddSkipAppleDoubleAndHiddenFilesNamingThemOnce) {
    const fs::path appleDouble = photo("._b-portrait.jpg");
    // The file begins with four fixed bytes and zero padding. Its name starts with "._", and new
    // skips it whatever it holds.
    testing_support::writeFile(appleDouble, std::string("\x00\x05\x16\x07", 4) + std::string(60, '\0'));
    testing_support::writeFile(photo(".hidden.png"), "not even a picture");
    const fs::path album = m_dir / "a.gal";
    const auto made = runAlbumtool({"new", album.string(), appleDouble.string(), photo("b-portrait.jpg").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("1 added"), std::string::npos) << made.out;
    const size_t named = made.err.find("._b-portrait.jpg");
    EXPECT_NE(named, std::string::npos) << made.err;
    // The skipped file is named exactly once, even though it was given on the command line
    // explicitly.
    EXPECT_EQ(made.err.find("._b-portrait.jpg", named + 1), std::string::npos) << made.err;

    const auto added = runAlbumtool({"add", album.string(), photo(".hidden.png").string(), photo("a-shot.png").string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // A name starting with "." is skipped in add as well, while a-shot.png after it is still
    // appended.
    EXPECT_NE(added.err.find(".hidden.png"), std::string::npos) << added.err;
    const core::Album result = loaded(album);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[1].path, core::fromPath(photo("a-shot.png")));
}

TEST_F(AlbumtoolMedia, PhonePicturesBuildWithoutLibraryWarnings) {
    const fs::path program = programFolder();
    ASSERT_TRUE(testing_support::writeRotatedHeic(photo("c-phone.heic"), 40, 30, 90));
    ASSERT_TRUE(testing_support::writeStoredPicture(photo("d-phone.avif"), 40, 30, 0));
    const auto result = runAlbumtool({"--program-folder", program.string(), "build",
                                      (m_dir / "phone" / "Camera").string(), (m_dir / "out").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Any of these words on stderr would show that a decoding library printed its own messages
    // while reading the HEIC or AVIF pictures.
    for (const char* noise : {"WARNING", "warning", "heif", "VIPS", "GLib"}) {
        EXPECT_EQ(result.err.find(noise), std::string::npos) << noise << " in:\n" << result.err;
    }
}

}  // namespace
