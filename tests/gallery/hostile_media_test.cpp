// A gallery built from an album of broken inputs, made from good fixtures at
// test time: the build finishes, every good item is complete, every broken
// one leaves only files that are whole, and the whole build stays within a
// bounded amount of memory.
#include "album/album_file.h"
#include "app/text.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_builder.h"
#include "imaging/picture_loader.h"
#include "settings/settings.h"
#include "support/hostile_media.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace core;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct HostileItem {
    std::string name;  // file name in the media folder
    bool good = false;
};

class HostileMedia : public ::testing::Test {
protected:
    fs::path media(const std::string& name) const { return m_dir / "media" / name; }

    void write(const std::string& name, const std::string& bytes) { testing_support::writeFile(media(name), bytes); }

    // The good fixtures and, from them, the broken ones, in album order.
    std::vector<HostileItem> makeMedia() {
        fs::create_directories(m_dir / "media");
        EXPECT_TRUE(testing_support::makeTestPicture(media("good.jpg"), 160, 120));
        testing_support::MovieSpec movie;
        movie.width = 96;
        movie.height = 64;
        movie.seconds = 0.5;
        EXPECT_TRUE(testing_support::makeTestMovie(media("good.avi"), movie));
        testing_support::MovieSpec mjpeg = movie;
        mjpeg.audio = false;
        mjpeg.videoCodec = "mjpeg";
        EXPECT_TRUE(testing_support::makeTestMovie(media("motion.avi"), mjpeg));
        const std::string jpeg = testing_support::readFile(media("good.jpg"));
        const std::string avi = testing_support::readFile(media("good.avi"));
        const std::string motion = testing_support::readFile(media("motion.avi"));

        std::vector<HostileItem> items = {{"good.jpg", true}, {"good.avi", true}};
        auto add = [&](const std::string& name, const std::string& bytes) {
            write(name, bytes);
            items.push_back({name, false});
        };
        for (size_t percent : {1, 10, 50, 90, 99}) {
            add("cut" + std::to_string(percent) + ".jpg", testing_support::truncated(jpeg, jpeg.size() * percent / 100));
            add("cut" + std::to_string(percent) + ".avi", testing_support::truncated(avi, avi.size() * percent / 100));
        }
        add("flipped.jpg", testing_support::bitFlipped(jpeg, 300, 61));
        add("flipped.avi", testing_support::bitFlipped(avi, 600, 97));
        add("flipped-motion.avi", testing_support::bitFlipped(motion, 600, 53));
        add("huge-declared.jpg", testing_support::withJpegSize(jpeg, 60000, 60000));
        add("tiny-declared.jpg", testing_support::withJpegSize(jpeg, 1, 1));
        add("huge-frames.avi", testing_support::withAviSize(motion, 16000, 16000, testing_support::DeclaredIn::Both));
        add("lying-frames.avi", testing_support::withAviSize(motion, 16000, 16000, testing_support::DeclaredIn::Frames));
        add("empty.jpg", "");
        add("empty.avi", "");
        add("text.jpg", "not a picture at all\n");
        EXPECT_TRUE(testing_support::writePngBomb(media("bomb.jpg"), 16000, 16000));
        items.push_back({"bomb.jpg", false});
        fs::create_directories(media("folder.jpg"));
        items.push_back({"folder.jpg", false});
        // Pipes named like media: opening one to read would wait for a writer for ever.
        for (const char* name : {"pipe.jpg", "pipe.avi"}) {
            EXPECT_EQ(::mkfifo(media(name).c_str(), 0600), 0);
            items.push_back({name, false});
        }
        // A movie with a video stream and not one frame in it.
        EXPECT_EQ(testing_support::runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                                  "testsrc=s=96x64", "-frames:v", "0",
                                                                  media("no-frames.avi").string()})
                      .exitCode,
                  0);
        items.push_back({"no-frames.avi", false});
        items.push_back({"good.jpg", true});  // the last item is good again
        return items;
    }

    TempDir m_dir;
};

bool isWholeJpeg(const fs::path& file) {
    const auto size = pictureSize(file);
    return size && size->width > 0 && size->height > 0;
}

TEST_F(HostileMedia, ABuildOfBrokenInputsFinishesWithTheGoodItemsComplete) {
    const std::vector<HostileItem> items = makeMedia();
    const fs::path program = m_dir / "program";
    ASSERT_TRUE(copyFolder(testing_support::programFolder() / "html", program / "html"));
    fs::copy_file(testing_support::programFolder() / "app.dat", program / "app.dat");
    Settings settings;
    settings.thumbWidth = 40;
    settings.thumbHeight = 30;
    settings.imageWidth = 96;
    settings.imageHeight = 64;
    ASSERT_TRUE(saveSettings(program, settings));

    Album album;
    for (const HostileItem& item : items) {
        const std::u16string path = fromPath(media(item.name));
        album.entries.push_back({path, 90});
        album.itemTexts[path] = u"" + fromPath(item.name) + u";90";
    }
    ASSERT_TRUE(saveAlbum(m_dir / "hostile.gal", album));

    const auto result = testing_support::runAlbumtool(
        {"--program-folder", program.string(), "build", (m_dir / "hostile.gal").string(), (m_dir / "out").string()});
    // Some broken inputs cannot be read at all: they are left out and named.
    ASSERT_EQ(result.exitCode, 3) << result.err;
    std::cout << "hostile album of " << items.size() << " items built; peak memory "
              << result.peakMemoryKb / 1024 << " MB" << std::endl;
    EXPECT_LT(result.peakMemoryKb, 1024L * 1024) << "the build stays under 1 GB";

    const fs::path gallery = m_dir / "out" / "ToWeb";
    EXPECT_TRUE(fs::exists(gallery / "galdata.js"));
    EXPECT_TRUE(fs::exists(gallery / "index.html"));
    const int digits = indexDigits(items.size());
    int brokenWithPictures = 0;
    for (size_t number = 0; number < items.size(); ++number) {
        const HostileItem& item = items[number];
        SCOPED_TRACE(item.name);
        const std::u16string extension = lowerExtension(fromPath(item.name));
        const bool picture = isPictureExtension(extension);
        const std::u16string image =
            itemFileName(digits, number, picture ? galleryPictureExtension(extension) : u".jpg");
        for (const char* folder : {"p", "w", "f"}) {
            const fs::path file = gallery / folder / toPath(image);
            if (item.good) {
                EXPECT_TRUE(isWholeJpeg(file)) << file;
            } else if (fs::exists(file)) {
                // What a broken input may leave is a whole picture: a damaged
                // JPEG decodes in part, a broken movie gets the placeholder still.
                EXPECT_TRUE(isWholeJpeg(file)) << file;
                ++brokenWithPictures;
            }
        }
        if (!picture) {
            const fs::path flv = gallery / "w" / toPath(itemFileName(digits, number, u".flv"));
            if (item.good) {
                EXPECT_EQ(testing_support::probeStream(flv, "v:0", "codec_name"), "flv1");
            } else if (fs::exists(flv)) {
                // A broken movie is built only when a picture of it decodes
                // (one without is left out): its FLV file is a finished one.
                EXPECT_EQ(testing_support::readFile(flv).substr(0, 4), std::string("FLV\x01", 4))
                    << "only finished movies stay";
            }
        }
    }
    // Nothing but the build's own files is left in the gallery folder.
    for (const auto& entry : fs::directory_iterator(gallery)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "p" || name == "w" || name == "f" || name == "a" || name == "galdata.js" ||
                    name == "index.html")
            << name;
    }
    std::cout << "broken items that left whole pictures: " << brokenWithPictures / 3 << " of "
              << items.size() - 3 << std::endl;
}

}  // namespace
