// Photos and movies as phones and cameras make them, taken in through the
// add path the window and albumtool share, and built into a gallery.
#include "album/album.h"
#include "app/file_io.h"
#include "app/text.h"
#include "app/text_table.h"
#include "galdata_eval.h"
#include "gallery/gallery_builder.h"
#include "gallery/gallery_folder.h"
#include "intake/media_intake.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/phone_media.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace core;
using testing_support::BrightCorner;
namespace fs = std::filesystem;

namespace {

struct Sizes {
    std::pair<int, int> small, medium, large;
};
// The boxes below: 40 x 30, 80 x 60 and 120 x 90.
const Sizes kLandscape{{40, 30}, {80, 60}, {120, 90}};  // a 64 x 48 picture
const Sizes kPortrait{{22, 30}, {45, 60}, {67, 90}};    // a 48 x 64 picture

class PhoneMedia : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::useProgramCopy(m_dir / "program"));
        settings.thumbWidth = 40;
        settings.thumbHeight = 30;
        settings.imageWidth = 80;
        settings.imageHeight = 60;
        settings.largeWidth = 120;
        settings.largeHeight = 90;
        settings.largeImageMode = storedValue(LargeImageMode::ResizeImg);
        fs::create_directories(media());
    }

    fs::path media() const { return m_dir / "media"; }
    fs::path gallery() const { return m_dir / "out" / "ToWeb"; }

    // Adds the media folder's files through the shared add path and builds the gallery.
    void addAndBuild() {
        const CollectedMedia collected = collectMedia({media()});
        EXPECT_TRUE(collected.unknown.empty());
        addMedia(album, collected.media);
        ASSERT_TRUE(saveSettings(m_dir / "program", settings));
        ASSERT_TRUE(prepareGalleryFolder(m_dir / "out"));
        StopFlag stop{false};
        GalleryBuilder builder(
            m_dir / "program", gallery(), [this](const GalleryBuilder::AlbumLook& look) { look(album); }, stop, sink);
        std::thread worker([&builder] { builder.run(); });
        worker.join();
        ASSERT_EQ(sink.buildDoneStartPages.size(), 1u);
        ASSERT_TRUE(sink.buildDoneStartPages[0].has_value());
    }

    void expectUprightSet(const std::string& name, const Sizes& sizes, BrightCorner corner = BrightCorner::TopLeft) {
        const std::pair<std::string, std::pair<int, int>> files[] = {
            {"p", sizes.small}, {"w", sizes.medium}, {"f", sizes.large}};
        for (const auto& [folder, size] : files) {
            const fs::path file = gallery() / folder / name;
            SCOPED_TRACE(file.string());
            EXPECT_EQ(testing_support::pictureDimensions(file), size);
            EXPECT_EQ(testing_support::cornerName(testing_support::brightCorner(file)),
                      testing_support::cornerName(corner));
        }
    }

    testing_support::TempDir m_dir;
    Settings settings;
    Album album;
    testing_support::RecordingSink sink;
};

TEST_F(PhoneMedia, EveryPictureKindIsAddedUprightAndBuiltAsJpegWithoutAMovie) {
    using testing_support::writeStoredPicture;
    struct Case {
        std::string name;  // sorted by name, so the table's order is the album's
        std::function<bool(const fs::path&)> make;
        int32_t angle;           // the item's angle after adding
        std::string galleryName;
        Sizes sizes;
        BrightCorner corner = BrightCorner::TopLeft;
    };
    const std::vector<Case> cases = {
        {"a-plain.jpg", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 0); }, 0, "00.jpg", kLandscape},
        {"b-upside-down.jpg", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 180); }, 180, "01.jpg",
         kLandscape},
        {"c-portrait.JPEG", [](const fs::path& p) { return writeStoredPicture(p, 48, 64, 90); }, 90, "02.jpeg",
         kPortrait},
        {"d-portrait-left.jpg", [](const fs::path& p) { return writeStoredPicture(p, 48, 64, 270); }, 270, "03.jpg",
         kPortrait},
        // Mirrored: no quarter turn undoes it; the picture stays as stored.
        {"e-mirrored.jpg", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 0, 2); }, 0, "04.jpg",
         kLandscape},
        // libheif turns it by its irot box; its EXIF orientation must not turn it again.
        {"f-iphone.heic", [](const fs::path& p) { return testing_support::writeRotatedHeic(p, 48, 64, 90); }, 0,
         "05.jpg", kPortrait},
        {"g-plain.heic", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 0); }, 0, "06.jpg", kLandscape},
        {"h-plain.avif", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 0); }, 0, "07.jpg", kLandscape},
        // The transparent bottom-right quarter is flattened onto white.
        {"i-alpha.png", [](const fs::path& p) { return testing_support::writeTransparentPng(p, 64, 48); }, 0,
         "08.jpg", kLandscape, BrightCorner::BottomRight},
        {"j-plain.webp", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 0); }, 0, "09.jpg", kLandscape},
        {"k-portrait.tif", [](const fs::path& p) { return writeStoredPicture(p, 48, 64, 90); }, 90, "10.jpg",
         kPortrait},
        {"l-plain.gif", [](const fs::path& p) { return writeStoredPicture(p, 64, 48, 0); }, 0, "11.jpg", kLandscape},
    };
    for (const Case& c : cases) ASSERT_TRUE(c.make(media() / c.name)) << c.name;

    addAndBuild();

    ASSERT_EQ(album.entries.size(), cases.size());
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(album.entries[i].angle, c.angle);
        EXPECT_EQ(parseItemText(album.itemText(album.entries[i].path)).angle, c.angle);
        expectUprightSet(c.galleryName, c.sizes, c.corner);
        // A picture object: no movie, FLV or web video named.
        EXPECT_NE(data->find("object=\"" + c.galleryName + "\" \"\" \"\" \"\" \"\""), std::string::npos) << *data;
    }
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(fs::exists(gallery() / "w" / "05.heic"));
}

TEST_F(PhoneMedia, AnAlbumStoredBeforeKeepsItsAnglesAndTheUserCanStillTurnAPicture) {
    ASSERT_TRUE(testing_support::writeStoredPicture(media() / "portrait.jpg", 48, 64, 90));
    // Stored by hand before orientation was read: angle 0 is kept as it is.
    const std::u16string path = fromPath(media() / "portrait.jpg");
    album.entries.push_back({path, 0});
    album.itemTexts[path] = u"by hand;0";
    addAndBuild();  // adding it again is refused: the album has it
    ASSERT_EQ(album.entries.size(), 1u);
    EXPECT_EQ(album.entries[0].angle, 0);
    // Built as stored: the sideways picture, the block at the bottom left.
    expectUprightSet("00.jpg", {{40, 30}, {80, 60}, {120, 90}}, BrightCorner::BottomLeft);
}

TEST_F(PhoneMedia, RotatedAndPhoneMoviesGiveUprightStillsAndPlayableVideos) {
    using testing_support::writeStoredMovie;
    struct Case {
        std::string name;
        int turn;
        std::string codec;
        std::string audio;
        Sizes sizes;
    };
    const std::vector<Case> cases = {
        {"a-r90.mp4", 90, "libx264", "aac", kPortrait},
        {"b-r270.mp4", 270, "libx264", "aac", kPortrait},
        {"c-iphone.mov", 90, "libx265", "aac", kPortrait},
        {"d-vp9.webm", 0, "libvpx-vp9", "libopus", kLandscape},
        {"e-old.3gp", 0, "mpeg4", "aac", kLandscape},
    };
    for (const Case& c : cases) {
        const bool portrait = c.sizes.small == kPortrait.small;
        ASSERT_TRUE(writeStoredMovie(media() / c.name, portrait ? 48 : 64, portrait ? 64 : 48, c.turn, c.codec,
                                     c.audio))
            << c.name;
    }

    addAndBuild();

    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(album.entries[i].angle, 0) << "a movie's rotation is its own, not the item's";
        const std::string number = utf16ToUtf8(itemFileName(2, i, u""));
        expectUprightSet(number + ".jpg", c.sizes);
        const fs::path flv = gallery() / "w" / (number + ".flv");
        EXPECT_EQ(testing_support::probeStream(flv, "v:0", "codec_name"), "flv1");
        // An H.264 MP4 plays in browsers as it is: its copy is its web video.
        const std::string web = number + ".mp4";
        EXPECT_EQ(testing_support::probeStream(gallery() / "w" / web, "v:0", "codec_name"), "h264");
        EXPECT_NE(data->find("\"" + web + "\""), std::string::npos);
        if (c.turn != 0) {
            // The web video plays upright in the browser from its rotation metadata.
            const std::string rotation = c.turn == 90 ? "rotation=-90" : "rotation=90";
            EXPECT_NE(testing_support::ffprobe(gallery() / "w" / web, {"-show_streams"}).find(rotation),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(sink.messages.empty());
}

// A movie that cannot be read is left out and named once at the end, never a
// box to press OK on, and the build goes on to the next item.
TEST_F(PhoneMedia, AnUnreadableMovieIsLeftOutAndTheBuildGoesOn) {
    testing_support::writeFile(media() / "a-broken.mp4", std::string(4096, 'x'));
    ASSERT_TRUE(testing_support::writeStoredPicture(media() / "b-photo.png", 64, 48, 0));

    addAndBuild();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(sink.problems.empty());
    EXPECT_EQ(sink.leftOutLists, (std::vector<std::vector<job::LeftOutFile>>{{{media() / "a-broken.mp4", {}}}}));
    EXPECT_FALSE(fs::exists(gallery() / "w" / "00.flv"));
    expectUprightSet("01.jpg", kLandscape);
}

}  // namespace
