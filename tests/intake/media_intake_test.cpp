/*
 * Tests, with real files in temporary folders, how media is taken into an album: collectMedia
 * sorts given files and folders into media, unknown and missing paths; addMedia adds entries with
 * the angle that turns each picture upright; orderMedia puts paths in date or name order. Date
 * order rests on pictureCaptureTime, movieCaptureTime and mediaCaptureInstant. The input is made
 * with libvips and with the ffmpeg and exiftool programs under /usr/bin, so those must be
 * installed. The TimeZone guard changes the process's TZ for one ordering and puts it back
 * afterwards.
 */
#include "intake/media_intake.h"

#include "album/album.h"
#include "app/text.h"
#include "imaging/picture_orientation.h"
#include "support/phone_media.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <optional>

using namespace core;
namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Gives each path as text relative to base, keeping the order, so expected lists can be short
// names such as "trip/day2/c.png".
std::vector<std::string> names(const std::vector<fs::path>& files, const fs::path& base) {
    std::vector<std::string> result;
    for (const fs::path& file : files) result.push_back(fs::relative(file, base).string());
    return result;
}

TEST(MediaIntake, FoldersGiveTheirMediaByPathAndUnknownKindsAreSetAside) {
    TempDir dir;
    // Files in dot-named folders and dot-named files are expected in none of the three lists, and
    // the capital ".MP4" suffix still counts as media.
    for (const char* name : {"trip/b.MP4", "trip/a.heic", "trip/notes.txt", "trip/IMG_1.AAE", "trip/day2/c.png",
                             "trip/.thumbnails/t.jpg", "trip/.hidden.jpg", "loose.jpg", "readme"}) {
        fs::create_directories((dir / name).parent_path());
        writeFile(dir / name, "x");
    }
    // gone.jpg is never written, so it must land in missing; readme is named directly yet still
    // has no known kind.
    const CollectedMedia collected =
        collectMedia({dir / "loose.jpg", dir / "trip", dir / "readme", dir / "gone.jpg"});
    // Media keep the order the arguments came in, with a folder's contents sorted by relative
    // path, subfolders included, so loose.jpg comes before everything under trip.
    EXPECT_EQ(names(collected.media, dir.path()),
              (std::vector<std::string>{"loose.jpg", "trip/a.heic", "trip/b.MP4", "trip/day2/c.png"}));
    // Unknown files follow the same order: trip's two first, then readme, which was given after
    // trip.
    EXPECT_EQ(names(collected.unknown, dir.path()),
              (std::vector<std::string>{"trip/IMG_1.AAE", "trip/notes.txt", "readme"}));
    EXPECT_EQ(names(collected.missing, dir.path()), std::vector<std::string>{"gone.jpg"});
    // Only the file names, joined with a comma and a space, in list order.
    EXPECT_EQ(fileNameList(collected.unknown), u"IMG_1.AAE, notes.txt, readme");
}

TEST(MediaIntake, AddingTurnsPicturesUprightAndLeavesMoviesAndKnownPathsAlone) {
    TempDir dir;
    // The last argument is the stored turn; the entries are expected to carry the same angle, and
    // the movie 0.
    ASSERT_TRUE(testing_support::writeStoredPicture(dir / "side.jpg", 30, 40, 90));
    ASSERT_TRUE(testing_support::writeStoredPicture(dir / "left.jpg", 30, 40, 270));
    ASSERT_TRUE(testing_support::writeStoredPicture(dir / "down.webp", 40, 30, 180));
    writeFile(dir / "clip.mov", "not really a movie");
    Album album;
    EXPECT_TRUE(addMedia(album, {dir / "side.jpg", dir / "left.jpg", dir / "down.webp", dir / "clip.mov"}).empty());
    ASSERT_EQ(album.entries.size(), 4u);
    EXPECT_EQ(album.entries[0].angle, 90);
    EXPECT_EQ(album.entries[1].angle, 270);
    EXPECT_EQ(album.entries[2].angle, 180);
    EXPECT_EQ(album.entries[3].angle, 0);
    // A turned entry's item text is ";" and its angle; the unturned movie gets an empty text.
    EXPECT_EQ(album.itemText(album.entries[0].path), u";90");
    EXPECT_EQ(album.itemText(album.entries[3].path), u"");

    // The user turned one back by hand; adding it again changes nothing.
    album.entries[0].angle = 0;
    album.itemTexts[album.entries[0].path] = u"mine;0";
    // A path already in the album comes back in the returned list and leaves the count, angle and
    // hand-written text as they were.
    EXPECT_EQ(addMedia(album, {dir / "side.jpg"}), std::vector<std::u16string>{fromPath(dir / "side.jpg")});
    EXPECT_EQ(album.entries.size(), 4u);
    EXPECT_EQ(album.itemText(album.entries[0].path), u"mine;0");
}

TEST(MediaIntake, DateOrderUsesCaptureTimesThenFileTimes) {
    TempDir dir;
    // A photo taken in 2021, a movie recorded in 2019, and a PNG without a
    // capture time whose file dates from 2020.
    ASSERT_TRUE(testing_support::writeStoredPicture(dir / "a-photo.jpg", 40, 30, 0));
    {
        // copy_memory detaches the image from the file, so writing back over that same file does
        // not read from it while it is replaced.
        vips::VImage photo = vips::VImage::new_from_file((dir / "a-photo.jpg").c_str()).copy_memory();
        const std::string exif = testing_support::exifWithCaptureTime("2021:06:01 08:30:00");
        vips_image_set_blob_copy(photo.get_image(), "exif-data", exif.data(), exif.size());
        photo.write_to_file((dir / "a-photo.jpg").c_str());
    }
    // The EXIF colon-separated date comes back with dashes.
    EXPECT_EQ(pictureCaptureTime(dir / "a-photo.jpg"), "2021-06-01 08:30:00");
    const auto made = testing_support::runProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=s=32x32:r=5", "-t", "0.4",
                            "-metadata", "creation_time=2019-03-04T05:06:07Z", (dir / "b-movie.mp4").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(movieCaptureTime(dir / "b-movie.mp4").starts_with("2019-03-0"));
    ASSERT_TRUE(testing_support::writeStoredPicture(dir / "c-plain.png", 40, 30, 0));
    // With no capture time in the PNG, its modification time is the instant used for ordering.
    const utimbuf time2020{1590000000, 1590000000};  // May 2020
    ASSERT_EQ(::utime((dir / "c-plain.png").c_str(), &time2020), 0);
    EXPECT_EQ(mediaCaptureInstant(dir / "c-plain.png"), 1590000000);

    std::vector<fs::path> files = {dir / "a-photo.jpg", dir / "b-movie.mp4", dir / "c-plain.png"};
    // By date: 2019 movie, 2020 file time, 2021 photo; by name, the file names alone decide.
    orderMedia(files, MediaOrder::ByDate);
    EXPECT_EQ(names(files, dir.path()), (std::vector<std::string>{"b-movie.mp4", "c-plain.png", "a-photo.jpg"}));
    orderMedia(files, MediaOrder::ByName);
    EXPECT_EQ(names(files, dir.path()), (std::vector<std::string>{"a-photo.jpg", "b-movie.mp4", "c-plain.png"}));
}

// Sets the process's time zone while it lives, and puts the old one back.
class TimeZone {
public:
    // Keeps any previous TZ for the destructor; tzset makes the C library reread TZ for later
    // local-time conversions.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        // An empty m_old means TZ was unset before, so it is removed rather than set to an empty
        // string.
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Copies are deleted so only one object restores the old zone.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

TEST(MediaIntake, DateOrderIsByInstantWhateverZoneTheComputerIsIn) {
    TempDir dir;
    // Taken on a trip across zones. By the clocks on them the order would be
    // tiff, jpg-ny, heic; by the instant (UTC in brackets) it is:
    struct Taken {
        const char* name;
        const char* clock;
        const char* offset;
    };
    // Worked: Tokyo 12:00 at +09:00 is 03:00 UTC, the movie 04:00, Paris 08:00 at +02:00 is 06:00,
    // New York 09:00 at -04:00 is 13:00, giving d, b, a, c.
    const Taken photos[] = {
        {"d-tokyo.heic", "2023:05:01 12:00:00", "+09:00"},  // [03:00]
        {"a-paris.tif", "2023:05:01 08:00:00", "+02:00"},   // [06:00]
        {"c-newyork.jpg", "2023:05:01 09:00:00", "-04:00"}, // [13:00]
    };
    for (const Taken& photo : photos) {
        ASSERT_TRUE(testing_support::writeStoredPicture(dir / photo.name, 40, 30, 0)) << photo.name;
        const auto tagged = testing_support::runProgram(
            "/usr/bin/exiftool", {"-q", "-overwrite_original", std::string("-DateTimeOriginal=") + photo.clock,
                                  std::string("-OffsetTimeOriginal=") + photo.offset, (dir / photo.name).string()});
        ASSERT_EQ(tagged.exitCode, 0) << tagged.err;
        // From position 11 on is the time of day; it must still read as the camera's clock, not
        // shifted into another zone.
        EXPECT_EQ(pictureCaptureTime(dir / photo.name).substr(11), std::string(photo.clock).substr(11)) << photo.name;
    }
    // A movie's creation time is UTC: [04:00].
    const auto made = testing_support::runProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=s=32x32:r=5", "-t", "0.4", "-metadata",
                            "creation_time=2023-05-01T04:00:00Z", (dir / "b-movie.mov").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The same files under three local zones must sort the same, so ordering may not depend on the
    // computer's zone.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        const TimeZone local(zone);
        std::vector<fs::path> files = {dir / "a-paris.tif", dir / "b-movie.mov", dir / "c-newyork.jpg",
                                       dir / "d-tokyo.heic"};
        orderMedia(files, MediaOrder::ByDate);
        EXPECT_EQ(names(files, dir.path()),
                  (std::vector<std::string>{"d-tokyo.heic", "b-movie.mov", "a-paris.tif", "c-newyork.jpg"}));
    }
}

}  // namespace
