// A phone's photos and movies, with the place they were taken and the
// device's identity written in as phones write them, built into a gallery:
// nothing the build writes gives either away unless the user keeps location,
// the movie originals keep every packet and their capture dates, and an MP4
// that browsers play as it is stands in the gallery once.
#include "album/album.h"
#include "app/file_io.h"
#include "app/text.h"
#include "app/text_table.h"
#include "convert/movie_original.h"
#include "gallery/gallery_builder.h"
#include "gallery/gallery_folder.h"
#include "intake/media_intake.h"
#include "settings/privacy_settings.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/phone_media.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

using namespace core;
using testing_support::RecordingSink;
using testing_support::runProgram;
namespace fs = std::filesystem;

namespace {

const fs::path kExiftool = "/usr/bin/exiftool";
const fs::path kFfmpeg = "/usr/bin/ffmpeg";

struct PhoneFile {
    std::string name;      // in the phone folder; the album orders by name
    std::string original;  // its copy in "w/", for a movie
};

// Sorted by name, so item N is the Nth.
const PhoneFile kPhoneFiles[] = {
    {"a-photo.heic", ""}, {"b-photo.jpg", ""},      {"c-photo.tif", ""},  {"d-movie.mov", "03.mov"},
    {"e-movie.mp4", "04.mp4"}, {"f-movie.webm", "05.webm"}, {"g-movie.mts", "06.mts"},
};

bool run(const fs::path& program, const std::vector<std::string>& args) {
    const auto result = runProgram(program, args);
    EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
    return result.exitCode == 0;
}

// A one-second movie with sound, then `extra` output arguments.
bool writeMovie(const fs::path& path, const std::vector<std::string>& codecs, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-v",    "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25",
                                     "-f",    "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1",
                                     "-pix_fmt", "yuv420p"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path.string());
    return run(kFfmpeg, args);
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
const std::string kPlace = "+48.8577+002.2950+035.000/";

// The phone's folder: photos with EXIF GPS, serial number and capture time;
// an iPhone MOV with QuickTime location keys, an Android MP4 with "©xyz", a
// WebM with a Matroska LOCATION tag and a camcorder's MTS.
void writePhoneFolder(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* photo : {"a-photo.heic", "b-photo.jpg", "c-photo.tif"}) {
        ASSERT_TRUE(testing_support::writeStoredPicture(folder / photo, 64, 48, 0)) << photo;
        ASSERT_TRUE(run(kExiftool, {"-q", "-overwrite_original", "-GPSLatitude=48.8577", "-GPSLatitudeRef=N",
                                    "-GPSLongitude=2.295", "-GPSLongitudeRef=E", "-SerialNumber=C39XK2LQ",
                                    "-Make=Apple", "-Model=iPhone 13", "-DateTimeOriginal=2023:05:01 12:00:00",
                                    "-OffsetTimeOriginal=+02:00", (folder / photo).string()}));
    }
    ASSERT_TRUE(writeMovie(folder / "d-movie.mov", kH264,
                           {"-metadata", "creation_time=2023-05-01T10:00:00Z", "-metadata",
                            "com.apple.quicktime.location.ISO6709=" + kPlace, "-metadata",
                            "com.apple.quicktime.make=Apple", "-metadata", "com.apple.quicktime.model=iPhone 13",
                            "-metadata", "com.apple.quicktime.creationdate=2023-05-01T12:00:00+0200", "-movflags",
                            "use_metadata_tags"}));
    ASSERT_TRUE(writeMovie(folder / "e-movie.mp4", kH264, {"-metadata", "creation_time=2023-05-01T10:00:00Z"}));
    ASSERT_TRUE(run(kExiftool, {"-q", "-overwrite_original", "-UserData:GPSCoordinates=48.8577, 2.2950, 35",
                                "-UserData:Make=samsung", "-UserData:Model=SM-G991B",
                                (folder / "e-movie.mp4").string()}));
    ASSERT_TRUE(writeMovie(folder / "f-movie.webm",
                           {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"},
                           {"-metadata", "LOCATION=" + kPlace}));
    ASSERT_TRUE(writeMovie(folder / "g-movie.mts", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"},
                           {"-f", "mpegts"}));
}

// Every line exiftool reads from the files below `folder` that names a place
// or a device's serial number, prefixed with its file.
std::vector<std::string> privateTags(const fs::path& folder) {
    const auto listed = runProgram(kExiftool, {"-r", "-a", "-G1", "-s", folder.string()});
    const std::regex privateTag("gps|location|serial|xyz|iso6709|iphone|sm-g991b", std::regex::icase);
    std::vector<std::string> found;
    std::istringstream lines(listed.out);
    std::string file;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("======== ")) {
            file = line.substr(9);
            continue;
        }
        // The file's own name and folder are the test's, not the file's content.
        if (line.starts_with("[System]") || line.starts_with("[ExifTool]")) continue;
        if (std::regex_search(line, privateTag)) found.push_back(file + ": " + line);
    }
    return found;
}

// The MD5 of each packet of the file's video or audio streams ("v", "a").
std::string packetHashes(const fs::path& movie, const std::string& streams) {
    return testing_support::ffprobe(movie, {"-select_streams", streams, "-show_entries", "packet=data_hash",
                                            "-show_data_hash", "MD5", "-of", "csv=p=0"});
}

std::string exifValue(const fs::path& file, const std::string& tag) {
    std::string value = runProgram(kExiftool, {"-s3", "-" + tag, file.string()}).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

class PrivateMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::useProgramCopy(program()));
        Settings settings;
        settings.thumbWidth = 40;
        settings.thumbHeight = 30;
        settings.imageWidth = 80;
        settings.imageHeight = 60;
        ASSERT_TRUE(saveSettings(program(), settings));
        ASSERT_NO_FATAL_FAILURE(writePhoneFolder(phone()));
        addMedia(album, collectMedia({phone()}).media);
        ASSERT_EQ(album.entries.size(), std::size(kPhoneFiles));
    }

    fs::path program() const { return m_dir / "program"; }
    fs::path phone() const { return m_dir / "phone"; }
    fs::path gallery() const { return m_dir / "out" / "ToWeb"; }

    void build() {
        ASSERT_TRUE(prepareGalleryFolder(m_dir / "out"));
        StopFlag stop{false};
        GalleryBuilder builder(
            program(), gallery(), [this](const GalleryBuilder::AlbumLook& look) { look(album); }, stop, sink);
        std::thread worker([&builder] { builder.run(); });
        worker.join();
        locationRemoved = builder.locationRemoved();
        ASSERT_EQ(sink.buildDoneStartPages.size(), 1u);
        ASSERT_TRUE(sink.buildDoneStartPages[0].has_value());
        EXPECT_TRUE(builder.leftOut().empty());
    }

    testing_support::TempDir m_dir;
    Album album;
    RecordingSink sink;
    int locationRemoved = -1;
};

TEST_F(PrivateMetadata, NothingTheBuildWritesTellsWhereOrWithWhichDevice) {
    // The fixtures do carry what the gallery must not.
    EXPECT_GE(privateTags(phone()).size(), std::size(kPhoneFiles) - 1);  // the MTS has none
    ASSERT_NO_FATAL_FAILURE(build());

    EXPECT_EQ(privateTags(gallery()), std::vector<std::string>{});
    // The MOV, MP4 and WebM had location removed, and the build said so once.
    EXPECT_EQ(locationRemoved, 3);
    const std::u16string said = lookupText(u"LocationRemoved").substr(0, 20);
    EXPECT_EQ(std::count_if(sink.problems.begin(), sink.problems.end(),
                            [&said](const std::u16string& line) { return line.starts_with(said); }),
              1);
    for (const PhoneFile& file : kPhoneFiles) {
        if (file.original.empty()) continue;
        SCOPED_TRACE(file.name);
        const fs::path copy = gallery() / "w" / file.original;
        ASSERT_TRUE(fs::exists(copy));
        for (const char* streams : {"v", "a"}) {
            const std::string source = packetHashes(phone() / file.name, streams);
            EXPECT_FALSE(source.empty());
            EXPECT_EQ(packetHashes(copy, streams), source) << streams;
        }
    }
    // Nothing to remove from the MTS: it is copied as it is.
    EXPECT_EQ(testing_support::readFile(gallery() / "w" / "06.mts"),
              testing_support::readFile(phone() / "g-movie.mts"));
    // The capture dates stay, the iPhone's with its time zone.
    EXPECT_EQ(exifValue(gallery() / "w" / "03.mov", "QuickTime:CreateDate"), "2023:05:01 10:00:00");
    EXPECT_EQ(exifValue(gallery() / "w" / "03.mov", "Keys:CreationDate"), "2023:05:01 12:00:00+02:00");
    EXPECT_EQ(exifValue(gallery() / "w" / "04.mp4", "QuickTime:CreateDate"), "2023:05:01 10:00:00");

    // The H.264 MP4 plays in browsers as it is: its copy is its web video.
    const std::string galdata = testing_support::readFile(gallery() / "galdata.js");
    EXPECT_NE(galdata.find(testing_support::utf16le(u"\"webMovie\": \"04.mp4\"")), std::string::npos);
    EXPECT_FALSE(fs::exists(gallery() / "w" / "04.web.mp4"));
    EXPECT_NE(galdata.find(testing_support::utf16le(u"\"webMovie\": \"03.mp4\"")), std::string::npos);
    EXPECT_TRUE(fs::exists(gallery() / "w" / "03.mp4"));
}

TEST_F(PrivateMetadata, KeepLocationPublishesTheOriginalsAsTheyAre) {
    ASSERT_TRUE(savePrivacySettings(program(), PrivacySettings{true}));
    ASSERT_NO_FATAL_FAILURE(build());
    EXPECT_EQ(locationRemoved, 0);
    for (const PhoneFile& file : kPhoneFiles) {
        if (file.original.empty()) continue;
        SCOPED_TRACE(file.name);
        EXPECT_EQ(testing_support::readFile(gallery() / "w" / file.original),
                  testing_support::readFile(phone() / file.name));
    }
}

TEST(PrivateMetadataKeys, PlacesAndDevicesAreToldFromDatesAndFormats) {
    for (const char* key : {"location", "location-eng", "com.apple.quicktime.location.ISO6709", "LOCATION",
                            "com.apple.quicktime.make", "model", "com.android.manufacturer", "xmp", "GPSCoordinates",
                            "com.apple.quicktime.camera.identifier", "serial_number"}) {
        EXPECT_TRUE(isPrivateMetadataKey(key)) << key;
    }
    for (const char* key : {"creation_time", "com.apple.quicktime.creationdate", "DATE_RECORDED", "encoder",
                            "handler_name", "language", "title", "rotate", "major_brand"}) {
        EXPECT_FALSE(isPrivateMetadataKey(key)) << key;
    }
}

TEST(PrivacySettingsFile, KeepsItsOneSwitchAndIgnoresTheRest) {
    EXPECT_FALSE(decodePrivacySettings("").keepLocation);
    EXPECT_TRUE(decodePrivacySettings(encodePrivacySettings(PrivacySettings{true})).keepLocation);
    EXPECT_FALSE(decodePrivacySettings(encodePrivacySettings(PrivacySettings{false})).keepLocation);
    EXPECT_TRUE(decodePrivacySettings("# mine\nother=1\n keep-location = yes\r\n").keepLocation);
    EXPECT_FALSE(decodePrivacySettings("keep-location=maybe\n").keepLocation);
}

}  // namespace
