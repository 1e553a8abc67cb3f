#include "gallery/gallery_builder.h"

#include "album/album_file.h"
#include "app/text.h"
#include "galdata_eval.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_folder.h"
#include "gallery/gallery_readiness.h"
#include "gallery/template_text.h"
#include "imaging/picture_loader.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"
#include "support/tiny_filesystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <new>
#include <set>
#include <thread>

using namespace core;
using testing_support::TempDir;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// A program folder of its own (the shipped templates and texts, tiny
// picture sizes) and a fresh gallery folder beside it.
class GalleryBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::useProgramCopy(programFolder()));
        settings.thumbWidth = 40;
        settings.thumbHeight = 30;
        settings.imageWidth = 80;
        settings.imageHeight = 60;
        settings.largeWidth = 120;
        settings.largeHeight = 90;
        settings.largeImageMode = storedValue(LargeImageMode::ResizeImg);
    }

    fs::path programFolder() const { return m_dir / "program"; }
    // albumtool builds here make every file, as the stop and timing tests
    // expect: no cache folder can be made below /dev/null.
    const testing_support::ScopedEnvironment m_cacheOff{"XDG_CACHE_HOME", std::string("/dev/null")};
    fs::path media(const std::string& name) const { return m_dir / "media" / name; }
    fs::path gallery() const { return m_dir / "out" / "ToWeb"; }

    fs::path picture(const std::string& name, int width, int height) {
        fs::create_directories(m_dir / "media");
        const fs::path made = media("made-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
        if (!fs::exists(made)) {
            EXPECT_TRUE(testing_support::makeTestPicture(made, width, height));
        }
        fs::copy_file(made, media(name), fs::copy_options::overwrite_existing);
        return media(name);
    }

    fs::path movie(const std::string& name) {
        fs::create_directories(m_dir / "media");
        testing_support::MovieSpec small;
        small.width = 96;
        small.height = 64;
        small.seconds = 0.4;
        EXPECT_TRUE(testing_support::makeTestMovie(media("made.avi"), small));
        fs::rename(media("made.avi"), media(name));
        return media(name);
    }

    // Another build follows: what the sink recorded so far is dropped.
    void forgetCalls() {
        sink.calls.clear();
        sink.buildDoneStartPages.clear();
        sink.leftOutLists.clear();
        sink.onProgress = nullptr;
    }

    // The album's items whose description is "kept" or "also".
    static Album albumOfKept(const Album& album) {
        Album kept;
        for (const AlbumEntry& entry : album.entries) {
            const std::u16string description = album.description(entry.path);
            if (description == u"kept" || description == u"also") {
                kept.entries.push_back(entry);
                kept.itemTexts[entry.path] = album.itemText(entry.path);
            }
        }
        return kept;
    }

    static void add(Album& album, const fs::path& path, const std::u16string& description, int32_t angle = 0) {
        album.entries.push_back({fromPath(path), angle});
        album.itemTexts[fromPath(path)] = makeItemText(description, angle);
    }

    void build(const std::function<Album()>& readAlbum) {
        ASSERT_TRUE(saveSettings(programFolder(), settings));
        ASSERT_TRUE(prepareGalleryFolder(m_dir / "out"));
        stop = false;
        GalleryBuilder builder(
            programFolder(), gallery(),
            [&readAlbum](const GalleryBuilder::AlbumLook& look) { look(readAlbum()); }, stop, sink);
        std::thread worker([&builder] { builder.run(); });
        worker.join();
    }

    void build(const Album& album) {
        build([album] { return album; });
    }

    std::set<std::string> galleryFiles() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(gallery())) {
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), gallery()).string());
        }
        return files;
    }

    // The one buildDone's start page; nothing when the build stopped.
    std::optional<fs::path> startPage() const {
        EXPECT_EQ(sink.buildDoneStartPages.size(), 1u);
        return sink.buildDoneStartPages.empty() ? std::nullopt : sink.buildDoneStartPages.back();
    }

    PictureSize sizeOf(const std::string& file) const {
        return pictureSize(gallery() / file).value_or(PictureSize{-1, -1});
    }

    TempDir m_dir;
    Settings settings;
    StopFlag stop{false};
    testing_support::RecordingSink sink;
};

TEST_F(GalleryBuild, BuildsPicturesMoviesAndTheDataOfAMixedAlbum) {
    Album album;
    album.albumName = u"Tom's \"Party\" \\ Grüße";
    album.alias = u"party";
    add(album, picture("Upper.JPG", 64, 48), u"upper \"case\"");
    add(album, picture("lower.jpeg", 48, 64), u"it's\nlower");
    add(album, picture("turned.jpg", 64, 48), u"turned", 90);
    add(album, movie("clip.MOV"), u"a movie\\");
    add(album, media("missing.jpg"), u"gone");
    add(album, picture("last.jpg", 30, 30), u"");
    build(album);

    ASSERT_TRUE(startPage());
    EXPECT_EQ(*startPage(), gallery() / "index.html");
    const std::set<std::string> expected = {
        "p/00.jpg", "w/00.jpg", "f/00.jpg", "p/01.jpeg", "w/01.jpeg", "f/01.jpeg", "p/02.jpg", "w/02.jpg",
        "f/02.jpg", "p/03.jpg", "w/03.jpg", "f/03.jpg", "w/03.mov", "w/03.flv", "w/03.mp4", "p/05.jpg", "w/05.jpg",
        "f/05.jpg", "galdata.js", "index.html", "a/base.css", "a/favicon.svg", "a/style.css", "a/viewer.js"};
    EXPECT_EQ(galleryFiles(), expected);

    EXPECT_EQ(sizeOf("p/00.jpg"), (PictureSize{40, 30}));
    EXPECT_EQ(sizeOf("w/00.jpg"), (PictureSize{80, 60}));
    EXPECT_EQ(sizeOf("f/00.jpg"), (PictureSize{120, 90}));
    EXPECT_EQ(sizeOf("w/01.jpeg"), (PictureSize{45, 60}));
    EXPECT_EQ(sizeOf("f/01.jpeg"), (PictureSize{67, 90}));
    EXPECT_EQ(sizeOf("p/03.jpg"), (PictureSize{40, 26}));
    EXPECT_EQ(sizeOf("w/02.jpg"), (PictureSize{45, 60}));  // a quarter turn: 48 x 64 fitted
    EXPECT_EQ(sizeOf("w/03.jpg"), (PictureSize{80, 53}));  // the movie's 96 x 64 still
    EXPECT_EQ(sizeOf("f/05.jpg"), (PictureSize{90, 90}));  // small pictures are enlarged
    EXPECT_EQ(testing_support::readFile(gallery() / "w" / "03.mov"), testing_support::readFile(media("clip.MOV")));
    EXPECT_EQ(testing_support::probeStream(gallery() / "w" / "03.flv", "v:0", "codec_name"), "flv1");
    EXPECT_EQ(testing_support::probeStream(gallery() / "w" / "03.mp4", "v:0", "codec_name"), "h264");
    EXPECT_EQ(testing_support::readFile(gallery() / "a" / "style.css"),
              testing_support::readFile(programFolder() / "html" / "Paper" / "a" / "style.css"));
    // The viewer script is joined once from its parts and reaches every template.
    const std::string viewer = testing_support::readFile(gallery() / "a" / "viewer.js");
    EXPECT_EQ(viewer, testing_support::readFile(programFolder() / "html" / "Slate" / "a" / "viewer.js"));
    const size_t model = viewer.find("var GalleryModel"), view = viewer.find("var GalleryView"),
                 input = viewer.find("var GalleryInput");
    EXPECT_TRUE(model < view && view < input && input != std::string::npos) << model << " " << view << " " << input;

    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    using gallery_test::jsonString;
    // Each object carries its source's file name and the real sizes of its
    // pictures (small, medium, tile, display, large; these are too small for
    // tile or display copies).
    auto object = [](const char* image, std::u16string description, const char* original, const char* sizes,
                     const char* movie = "", const char* flv = "", const char* web = "") {
        return "object=\"" + std::string(image) + "\" " + jsonString(escapeDescription(description)) + " \"" + movie +
               "\" \"" + flv + "\" \"" + web + "\" " + jsonString(description) + " \"" + original + "\"\nsizes=" + sizes +
               "\n";
    };
    EXPECT_EQ(*data, "name=" + jsonString(album.albumName) + "\nalias=\"party\"" +
                         "\nrows=4\ncols=3\nhaveBigImg=true\nsmall=40 30\nmedium=80 60\nlarge=120 90\n"
                         "display=\"d\" 1600 1600\ntile=\"t\" 800 600\n" +
                         object("00.jpg", u"upper \"case\"", "Upper.JPG", "40x30 80x60 0x0 0x0 120x90") +
                         object("01.jpeg", u"it's\nlower", "lower.jpeg", "22x30 45x60 0x0 0x0 67x90") +
                         object("02.jpg", u"turned", "turned.jpg", "22x30 45x60 0x0 0x0 67x90") +
                         object("03.jpg", u"a movie\\", "clip.MOV", "40x26 80x53 0x0 0x0 120x80", "03.mov", "03.flv",
                                "03.mp4") +
                         object("05.jpg", u"", "last.jpg", "30x30 60x60 0x0 0x0 90x90"));

    // The movie's one pass names its step in the status line and moves the bar through the item's share.
    EXPECT_EQ(sink.statusTexts, (std::vector<std::u16string>{u"Preparing pictures...", u"Converting movie...",
                                                             u"Preparing pictures..."}));
    const std::vector<int>& progress = sink.progressValues;
    ASSERT_GE(progress.size(), 6u);
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 4), (std::vector<int>{0, 16, 33, 50}));
    EXPECT_EQ(std::vector<int>(progress.end() - 3, progress.end()), (std::vector<int>{66, 66, 83}));  // the missing picture counts
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    const auto& calls = sink.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "conversionDone"), 1);
    EXPECT_EQ(calls.back(), "buildDone");
}

// A file that cannot be read (gone, not a picture, a movie that is gone or
// has no picture that decodes) is left out of the gallery data, so that no
// object names a missing file, and each is reported once, before the final
// message. Nothing is made of a movie without a picture.
TEST_F(GalleryBuild, FilesThatCannotBeReadAreLeftOutAndReported) {
    Album album;
    add(album, picture("kept.jpg", 64, 48), u"kept");
    add(album, media("gone.jpg"), u"gone");
    fs::create_directories(m_dir / "media");
    testing_support::writeFile(media("text.jpg"), "not a picture");
    add(album, media("text.jpg"), u"text");
    add(album, media("gone.avi"), u"gone movie");
    testing_support::writeFile(media("noise.mp4"), std::string(4096, 'x'));
    add(album, media("noise.mp4"), u"noise");
    add(album, picture("also.jpg", 64, 48), u"also");
    build(album);
    ASSERT_TRUE(startPage());
    EXPECT_EQ(sink.leftOutLists, (std::vector<std::vector<core::job::LeftOutFile>>{
                                     {{media("gone.jpg"), {}}, {media("text.jpg"), {}}, {media("gone.avi"), {}},
                                      {media("noise.mp4"), {}}}}));
    EXPECT_EQ(sink.calls.end()[-2], "leftOut");
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    EXPECT_NE(data->find("object=\"00.jpg\" \"kept\""), std::string::npos);
    EXPECT_NE(data->find("object=\"05.jpg\" \"also\""), std::string::npos);
    for (const char* left : {"01", "02", "03", "04"}) {
        EXPECT_EQ(data->find(std::string("object=\"") + left), std::string::npos) << left;
    }
    EXPECT_FALSE(fs::exists(gallery() / "w" / "03.avi"));
    for (const char* made : {"p/04.jpg", "w/04.jpg", "w/04.mp4", "w/04.flv", "w/04.web.mp4"}) {
        EXPECT_FALSE(fs::exists(gallery() / made)) << made;
    }
    EXPECT_TRUE(sink.problems.empty());

    // A build of readable files only sends no such report.
    forgetCalls();
    fs::remove_all(m_dir / "out");
    build(albumOfKept(album));
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "leftOut"), 0);
}

// The gallery data is the build's last file and marks the gallery finished:
// a stopped build, or one into a folder with an older gallery's data, is
// not taken for a finished gallery.
TEST_F(GalleryBuild, OnlyAFinishedBuildLeavesItsGalleryData) {
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    Album album;
    for (int i = 0; i < 4; ++i) add(album, picture("p" + std::to_string(i) + ".jpg", 40, 30), u"");
    const auto buildStopping = [&](bool halfway) {
        forgetCalls();
        stop = false;
        sink.onProgress = [&, halfway](int percent) {
            EXPECT_FALSE(fs::exists(gallery() / "galdata.js")) << "the older data is gone before the first item";
            if (halfway && percent == 50) stop = true;
        };
        GalleryBuilder builder(
            programFolder(), gallery(), [&](const GalleryBuilder::AlbumLook& look) { look(album); }, stop, sink);
        builder.run();
    };
    ASSERT_TRUE(prepareGalleryFolder(m_dir / "out"));
    // An older gallery's data, as in a folder that could not be moved aside.
    testing_support::writeFile(gallery() / "galdata.js", "old");
    buildStopping(true);
    EXPECT_FALSE(startPage());
    EXPECT_EQ(galleryReadiness(gallery()), GalleryReadiness::Unfinished);

    testing_support::writeFile(gallery() / "galdata.js", "old");
    buildStopping(false);
    EXPECT_TRUE(startPage());
    EXPECT_EQ(galleryReadiness(gallery()), GalleryReadiness::Finished);
    // Written after the start page and the template's files.
    const auto dataTime = fs::last_write_time(gallery() / "galdata.js");
    EXPECT_GE(dataTime, fs::last_write_time(gallery() / "index.html"));
    EXPECT_GE(dataTime, fs::last_write_time(gallery() / "a" / "style.css"));

    forgetCalls();
    fs::remove_all(m_dir / "out");
    build(Album{});
    EXPECT_EQ(galleryReadiness(gallery()), GalleryReadiness::Empty);
}

TEST_F(GalleryBuild, AnEmptyAlbumGivesAnEmptyObjectListAndNoProgress) {
    build(Album{});
    ASSERT_TRUE(startPage());
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"status", "buildDone"}));
    const std::u16string text = readTemplateText(gallery() / "galdata.js", FirstUnit::Keep);
    EXPECT_EQ(text.front(), u'\uFEFF');
    EXPECT_EQ(fs::file_size(gallery() / "galdata.js"), text.size() * 2);
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->find("object="), std::string::npos);
}

TEST_F(GalleryBuild, AHundredItemsAreNamed00To99AndNoImgWritesNoLargePictures) {
    settings.largeImageMode = storedValue(LargeImageMode::NoImg);
    Album album;
    const fs::path source = picture("same.jpg", 32, 24);
    for (int i = 0; i < 100; ++i) album.entries.push_back({fromPath(source), 0});
    build(album);
    ASSERT_TRUE(startPage());
    std::set<std::string> expected = {"galdata.js", "index.html", "a/base.css", "a/favicon.svg", "a/style.css", "a/viewer.js"};
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jpg", i);
        expected.insert(std::string("p/") + name);
        expected.insert(std::string("w/") + name);
    }
    EXPECT_EQ(galleryFiles(), expected);
    ASSERT_EQ(sink.progressValues.size(), 100u);
    EXPECT_EQ(sink.progressValues.back(), 99);
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    EXPECT_NE(data->find("haveBigImg=false"), std::string::npos);
}

// An item without a path uses up its number and nothing else: no progress
// report, no files, no object.
TEST_F(GalleryBuild, AnItemWithoutPathIsSkippedButKeepsItsNumber) {
    Album album;
    add(album, picture("a.jpg", 64, 48), u"a");
    album.entries.push_back({u"", 0});
    add(album, picture("c.jpg", 64, 48), u"c");
    build(album);
    ASSERT_TRUE(startPage());
    EXPECT_EQ(sink.progressValues, (std::vector<int>{0, 66}));
    EXPECT_EQ(galleryFiles(), (std::set<std::string>{"p/00.jpg", "w/00.jpg", "f/00.jpg", "p/02.jpg", "w/02.jpg",
                                                     "f/02.jpg", "galdata.js", "index.html", "a/base.css",
                                                     "a/favicon.svg", "a/style.css", "a/viewer.js"}));
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    EXPECT_NE(data->find("object=\"00.jpg\" \"a\""), std::string::npos);
    EXPECT_NE(data->find("object=\"02.jpg\" \"c\""), std::string::npos);
    EXPECT_EQ(data->find("object=\"01"), std::string::npos);
}

// An MP4 that browsers play as it is (H.264, AAC) is its own web video: the
// gallery holds it once. One they do not play keeps its copy under its own
// name and gets its web video beside it.
TEST_F(GalleryBuild, AnMp4BrowsersPlayIsItsOwnWebVideoAndAnotherGetsOneBesideIt) {
    fs::create_directories(m_dir / "media");
    testing_support::MovieSpec h264;
    h264.width = 96;
    h264.height = 64;
    h264.seconds = 0.4;
    h264.videoCodec = "libx264";
    h264.audioCodec = "aac";
    ASSERT_TRUE(testing_support::makeTestMovie(media("phone.MP4"), h264));
    testing_support::MovieSpec mpeg4 = h264;
    mpeg4.videoCodec = "mpeg4";
    ASSERT_TRUE(testing_support::makeTestMovie(media("camera.mp4"), mpeg4));
    Album album;
    add(album, media("phone.MP4"), u"phone");
    add(album, media("camera.mp4"), u"camera");
    build(album);
    ASSERT_TRUE(startPage());

    EXPECT_EQ(testing_support::readFile(gallery() / "w" / "00.mp4"), testing_support::readFile(media("phone.MP4")));
    EXPECT_FALSE(fs::exists(gallery() / "w" / "00.web.mp4"));
    EXPECT_EQ(testing_support::readFile(gallery() / "w" / "01.mp4"), testing_support::readFile(media("camera.mp4")));
    // The web video keeps the movie's own size: it is fitted into 1280 x 720, not into the medium box.
    EXPECT_EQ(testing_support::probeStream(gallery() / "w" / "01.web.mp4", "v:0", "codec_name"), "h264");
    EXPECT_EQ(testing_support::probeStream(gallery() / "w" / "01.web.mp4", "v:0", "width"), "96");
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    const std::string galdata = testing_support::readFile(gallery() / "galdata.js");
    EXPECT_NE(galdata.find(testing_support::utf16le(u"\"webMovie\": \"00.mp4\"")), std::string::npos);
    EXPECT_NE(galdata.find(testing_support::utf16le(u"\"webMovie\": \"01.web.mp4\"")), std::string::npos);
    EXPECT_NE(data->find(R"(object="01.jpg" "camera" "01.mp4" "01.flv")"), std::string::npos) << *data;

    // Built again: the same gallery, still with one copy of the MP4.
    fs::remove_all(m_dir / "out");
    build(album);
    EXPECT_FALSE(fs::exists(gallery() / "w" / "00.web.mp4"));
    EXPECT_EQ(testing_support::readFile(gallery() / "galdata.js"), galdata);
}

// A build onto a disk too small for a movie's videos: the conversion ends at
// once with the system's reason, which reaches the status line and the list
// of files left out; no partial video stays and the gallery names none.
TEST_F(GalleryBuild, AFullDiskEndsTheMovieAtOnceAndTheBuildSaysWhy) {
    const testing_support::TinyFilesystem disk(m_dir / "out", 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    settings.imageWidth = 640;  // FLV pictures big enough to fill the disk in a few seconds
    settings.imageHeight = 480;
    fs::create_directories(m_dir / "media");
    testing_support::MovieSpec spec;
    spec.seconds = 40;
    ASSERT_TRUE(testing_support::makeTestMovie(media("long.avi"), spec));
    Album album;
    add(album, picture("kept.jpg", 64, 48), u"kept");
    add(album, media("long.avi"), u"long");

    const auto afterFullest = disk.runAndTimeAfterFullest([&] { build(album); });
    ASSERT_TRUE(startPage());
    EXPECT_LT(afterFullest, std::chrono::seconds(1));
    ASSERT_EQ(sink.leftOutLists.size(), 1u);
    ASSERT_EQ(sink.leftOutLists[0].size(), 1u);
    EXPECT_EQ(sink.leftOutLists[0][0].file, media("long.avi"));
    EXPECT_NE(sink.leftOutLists[0][0].reason.find(u"No space left on device"), std::u16string::npos)
        << utf16ToUtf8(sink.leftOutLists[0][0].reason);
    // The copy of the original may run out of room too and say so in a line of its own;
    // the conversion's line gives the system's reason.
    ASSERT_FALSE(sink.problems.empty());
    EXPECT_NE(sink.problems.back().find(u"No space left on device"), std::u16string::npos)
        << utf16ToUtf8(sink.problems.back());
    for (const std::u16string& problem : sink.problems) {
        EXPECT_NE(problem.find(u"long.avi"), std::u16string::npos) << utf16ToUtf8(problem);
    }
    for (const char* video : {"01.flv", "01.mp4", "01.avi"}) EXPECT_FALSE(fs::exists(gallery() / "w" / video)) << video;
    const auto data = gallery_test::evaluateGalleryData(gallery() / "galdata.js");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->find("01.flv"), std::string::npos) << *data;
    EXPECT_EQ(data->find("01.mp4"), std::string::npos) << *data;
}

TEST(GalleryNames, IndexDigitsAndNames) {
    const std::pair<size_t, int> digits[] = {{0, 2}, {1, 2}, {100, 2}, {198, 2}, {199, 3}, {999, 3}, {1998, 3},
                                             {1999, 4}, {19998, 4}, {19999, 5}};
    for (const auto& [count, expected] : digits) EXPECT_EQ(indexDigits(count), expected) << count;
    EXPECT_EQ(itemFileName(2, 7, u".jpg"), u"07.jpg");
    EXPECT_EQ(itemFileName(3, 7, u".flv"), u"007.flv");
    EXPECT_EQ(itemFileName(2, 149, u".jpg"), u"149.jpg");
}

// A stop asked while item 5 is made: item 5 is finished, item 6 leaves no
// file (not even from the picture encoded ahead), and no data is written.
TEST_F(GalleryBuild, AStopDuringItemFiveEndsAfterItemFive) {
    Album album;
    for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%d.jpg", i);
        add(album, picture(name, 40 + i, 30), u"");
    }
    sink.onProgress = [this](int percent) {
        if (percent == 5 * 100 / 9) stop = true;
    };
    build(album);
    EXPECT_FALSE(startPage());
    EXPECT_EQ(sink.calls.back(), "buildDone");
    std::set<std::string> expected;
    for (int i = 0; i <= 5; ++i) {
        for (const char* folder : {"p/0", "w/0", "f/0"}) expected.insert(folder + std::to_string(i) + ".jpg");
    }
    EXPECT_EQ(galleryFiles(), expected);
}

// The album is read anew before every item: a path changed during the build
// is what the gallery gets, even where the old picture was encoded ahead.
TEST_F(GalleryBuild, ReadsTheAlbumAnewBeforeEveryItem) {
    Album album;
    add(album, picture("a.jpg", 64, 48), u"a");
    add(album, picture("b.jpg", 64, 48), u"b");
    add(album, picture("c.jpg", 64, 48), u"c");
    const fs::path tall = picture("tall.jpg", 30, 60);
    int reads = 0;
    build([&] {
        Album now = album;
        if (++reads > 1) {  // from item 1 on: item 1 is replaced, item 3 is added
            now.entries[1].path = fromPath(tall);
            add(now, tall, u"added");
        }
        return now;
    });
    ASSERT_TRUE(startPage());
    EXPECT_EQ(sizeOf("w/01.jpg"), (PictureSize{30, 60}));
    EXPECT_EQ(sizeOf("w/03.jpg"), (PictureSize{30, 60}));
    EXPECT_TRUE(fs::exists(gallery() / "w" / "03.jpg"));
}

TEST_F(GalleryBuild, AGalleryDataFileThatCannotBeWrittenShowsTheMessage) {
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    ASSERT_TRUE(prepareGalleryFolder(m_dir / "out"));
    fs::create_directories(gallery() / "galdata.js" / "blocked");
    GalleryBuilder builder(
        programFolder(), gallery(), [](const GalleryBuilder::AlbumLook& look) { look(Album{}); }, stop, sink);
    builder.run();
    EXPECT_EQ(sink.messages, std::vector<std::u16string>{u"!!!"});
    EXPECT_TRUE(startPage());
    EXPECT_TRUE(fs::exists(gallery() / "index.html"));
}

// Memory running out on the worker must not end the process without a word:
// the build shows its box and still sends its one final message.
TEST_F(GalleryBuild, AnExceptionOnTheWorkerStillEndsWithBuildDone) {
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    Album album;
    add(album, picture("a.jpg", 64, 48), u"a");
    add(album, picture("b.jpg", 64, 48), u"b");
    int reads = 0;
    build([&] {
        if (++reads > 1) throw std::bad_alloc();
        return album;
    });
    EXPECT_EQ(sink.messages, std::vector<std::u16string>{u"!!!"});
    EXPECT_EQ(sink.buildDoneStartPages, std::vector<std::optional<fs::path>>{std::nullopt});
    EXPECT_EQ(sink.calls.back(), "buildDone");
}

TEST_F(GalleryBuild, AlbumtoolBuildsIntoToWebAndMovesTheOldOneAside) {
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    Album album;
    album.albumName = u"Tool";
    add(album, picture("one.jpg", 64, 48), u"one");
    ASSERT_TRUE(saveAlbum(m_dir / "a.gal", album));
    fs::create_directories(m_dir / "out" / "ToWeb");
    const auto result = testing_support::runAlbumtool(
        {"--program-folder", programFolder().string(), "build", (m_dir / "a.gal").string(), (m_dir / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, (gallery() / "index.html").string() + "\n");
    // Standard error is a pipe here: one line per step, not a bar redrawn for every percent.
    EXPECT_EQ(result.err, "Preparing pictures...\n");
    EXPECT_TRUE(dirExists(m_dir / "out" / "ToWeb1"));
    EXPECT_EQ(galleryFiles(), (std::set<std::string>{"p/00.jpg", "w/00.jpg", "f/00.jpg", "galdata.js", "index.html",
                                                     "a/base.css", "a/favicon.svg", "a/style.css", "a/viewer.js"}));

    EXPECT_EQ(testing_support::runAlbumtool({"build", (m_dir / "a.gal").string()}).exitCode, 2);
    EXPECT_EQ(testing_support::runAlbumtool({"build", (m_dir / "none.gal").string(), m_dir.path().string()}).exitCode,
              1);
}

TEST_F(GalleryBuild, AlbumtoolNamesTheFilesItCouldNotRead) {
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    Album album;
    add(album, picture("one.jpg", 64, 48), u"one");
    add(album, media("gone.jpg"), u"gone");
    ASSERT_TRUE(saveAlbum(m_dir / "a.gal", album));
    const auto result = testing_support::runAlbumtool(
        {"--program-folder", programFolder().string(), "build", (m_dir / "a.gal").string(), (m_dir / "out").string()});
    // The gallery was built, without a file of the album.
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_EQ(result.out, (gallery() / "index.html").string() + "\n");
    EXPECT_NE(result.err.find(utf16ToUtf8(lookupText(u"FilesNotRead")) + "\n  " + media("gone.jpg").string() + "\n"),
              std::string::npos)
        << result.err;
}

// Ctrl-C stops the command-line build after the current item.
TEST_F(GalleryBuild, AlbumtoolStopsOnInterrupt) {
    settings.largeImageMode = storedValue(LargeImageMode::DefaultImg);
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    Album album;
    const fs::path source = picture("big.jpg", 1200, 900);
    for (int i = 0; i < 400; ++i) album.entries.push_back({fromPath(source), 0});
    ASSERT_TRUE(saveAlbum(m_dir / "a.gal", album));

    const std::string tool = (testing_support::programFolder() / "albumtool").string();
    std::vector<std::string> args = {tool, "--program-folder", programFolder().string(), "build",
                                     (m_dir / "a.gal").string(), (m_dir / "out").string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 600 && !fs::exists(gallery() / "f" / "001.jpg"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(fs::exists(gallery() / "galdata.js"));
    EXPECT_TRUE(fs::exists(gallery() / "f" / "001.jpg"));
    EXPECT_FALSE(fs::exists(gallery() / "f" / "399.jpg"));
}

}  // namespace
