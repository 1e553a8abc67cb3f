/*
 * Tests the settings file. It covers defaults when no file exists, the exact byte layout that
 * encodeSettings writes, the cutting of overlong texts, partial loading of short files, loading of
 * out-of-range numbers unchanged, and a save that leaves the earlier file in place when writing
 * fails. Each test works in its own TempDir and goes either through saveSettings and loadSettings
 * on "options.cfg" or straight through encodeSettings and decodeSettings on the bytes.
 * templateName is checked against the template list that loadSettings builds from the folders
 * under "html".
 */
#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace core;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Only folders under html count as templates: ".hidden" and the file index.html are left out, and
// the names come back sorted, so Classic comes before Ocean and the default index 0 selects it.
TEST(Settings, DefaultsWithoutAFileAndTemplatesStillListed) {
    TempDir dir;
    std::filesystem::create_directories(dir / "html" / "Ocean" / "a");
    std::filesystem::create_directories(dir / "html" / "Classic");
    std::filesystem::create_directories(dir / "html" / ".hidden");
    writeFile(dir / "html" / "index.html", "");
    const Settings s = loadSettings(dir.path());
    // The defaults, listed in the file's field order; the last two zeros are largeImageMode and
    // privateGallery.
    EXPECT_EQ(std::vector<int>({s.thumbWidth, s.thumbHeight, s.thumbQuality, s.imageWidth, s.imageHeight,
                                s.imageQuality, s.largeWidth, s.largeHeight, s.largeQuality, s.rowsNum, s.colsNum,
                                s.templateIndex, s.largeImageMode, s.privateGallery}),
              std::vector<int>({100, 100, 70, 400, 300, 80, 800, 600, 100, 4, 3, 0, 0, 0}));
    EXPECT_TRUE(s.publishCgi.empty() && s.password.empty() && s.userEmail.empty());
    EXPECT_EQ(s.templateNames, (std::vector<std::u16string>{u"Classic", u"Ocean"}));
    EXPECT_EQ(templateName(s), u"Classic");
}

TEST(Settings, FileLayoutIsExact) {
    Settings s;
    // 0x11223344 has four different bytes, so expecting them as 44 33 22 11 proves that numbers
    // are stored lowest byte first.
    s.thumbWidth = 0x11223344;
    s.thumbHeight = 101;
    s.thumbQuality = 71;
    s.imageWidth = 401;
    s.imageHeight = 301;
    s.imageQuality = 81;
    s.largeWidth = 801;
    s.largeHeight = 601;
    s.largeQuality = 99;
    s.rowsNum = 5;
    s.colsNum = 6;
    s.templateIndex = 7;
    // storedValue gives the number written to the file; the layout below expects 2 for NoImg.
    s.largeImageMode = storedValue(LargeImageMode::NoImg);
    s.privateGallery = 1;
    s.publishCgi = u"http://x/";
    s.password = u"pw";
    s.userEmail = u"e@x";
    const auto number = [](uint32_t value) {
        return testing_support::bytes({int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF),
                                       int(value >> 24)});
    };
    // A text fills its whole field: its UTF-16LE units, then zero bytes.
    const auto text = [](std::u16string_view value, size_t units) {
        // For example, "pw" in a 63-unit field gives 4 bytes of text plus 2*(63-2)=122 zeros, 126
        // bytes in all, so userEmail starts at 1078+126=1204.
        return testing_support::utf16le(value) + std::string(2 * (units - value.size()), '\0');
    };
    struct Field {
        const char* name;
        size_t offset;
        std::string bytes;
    };
    const std::vector<Field> layout = {
        {"thumbWidth", 0, number(0x11223344)}, {"thumbHeight", 4, number(101)},  {"thumbQuality", 8, number(71)},
        {"imageWidth", 12, number(401)},       {"imageHeight", 16, number(301)}, {"imageQuality", 20, number(81)},
        {"largeWidth", 24, number(801)},       {"largeHeight", 28, number(601)}, {"largeQuality", 32, number(99)},
        {"rowsNum", 36, number(5)},            {"colsNum", 40, number(6)},       {"templateIndex", 44, number(7)},
        {"largeImageMode", 48, number(2)},     {"privateGallery", 52, number(1)},
        {"publishCgi", 56, text(u"http://x/", 511)},
        {"password", 1078, text(u"pw", 63)},
        {"userEmail", 1204, text(u"e@x", 127)},
    };
    const std::string bytes = encodeSettings(s);
    size_t end = 0;
    for (const Field& field : layout) {
        SCOPED_TRACE(field.name);
        // Each field must start where the previous one ended, which checks the sizes: 14 numbers
        // take 56 bytes, followed by 511, 63 and 127 UTF-16 units.
        EXPECT_EQ(field.offset, end) << "the fields follow each other without gaps";
        EXPECT_EQ(bytes.substr(field.offset, field.bytes.size()), field.bytes);
        end = field.offset + field.bytes.size();
    }
    // 56 + 1022 + 126 + 254 = 1458 bytes, with nothing after the last field.
    EXPECT_EQ(end, 1458u);
    EXPECT_EQ(bytes.size(), 1458u);
    EXPECT_EQ(encodeSettings(decodeSettings(bytes)), bytes);
}

// A text that fills all 511 or 127 units has no room for a zero terminator and must still load
// whole; the 100-unit password exceeds its 63 units and is cut.
TEST(Settings, FullWidthTextsHaveNoTerminatorAndLongerOnesAreCut) {
    TempDir dir;
    Settings s;
    s.publishCgi = std::u16string(511, u'c');
    s.password = std::u16string(100, u'p');
    // U+00E9 checks that units above 0x7F survive the round trip.
    s.userEmail = std::u16string(127, u'\u00E9');
    s.templateIndex = 5;
    ASSERT_TRUE(saveSettings(dir.path(), s));
    EXPECT_EQ(std::filesystem::file_size(dir / "options.cfg"), 1458u);
    const Settings loaded = loadSettings(dir.path());
    EXPECT_EQ(loaded.publishCgi, s.publishCgi);
    EXPECT_EQ(loaded.password, std::u16string(63, u'p'));
    EXPECT_EQ(loaded.userEmail, s.userEmail);
    EXPECT_EQ(loaded.templateIndex, 5);
    // templateIndex 5 is saved and loaded as it is, even though this directory holds no templates.
    EXPECT_EQ(templateName(loaded), u"") << "a stale index names no template";
}

TEST(Settings, TemplateNameOutOfRange) {
    Settings s;
    s.templateNames = {u"A", u"B"};
    for (int index : {-1, 2, 5}) {
        s.templateIndex = index;
        EXPECT_EQ(templateName(s), u"") << index;
    }
    s.templateIndex = 1;
    EXPECT_EQ(templateName(s), u"B");
}

// Cuts the file at several lengths: 8 bytes hold only the first two numbers, 22 ends inside
// imageQuality, 24 completes it, 40 takes in rowsNum at 36..39, 600 ends inside publishCgi, which
// then stays empty, and 1078 ends right after publishCgi.
TEST(Settings, ShortFileKeepsDefaultsForMissingFields) {
    TempDir dir;
    Settings s;
    s.thumbWidth = 55;
    s.rowsNum = 9;
    s.imageQuality = 65;  // bytes 20..23
    s.publishCgi = u"http://server/cgi";
    const std::string full = encodeSettings(s);
    struct Case {
        size_t length;
        int rowsNum;
        std::u16string publishCgi;
    };
    for (const Case& c : {Case{8, 4, u""}, Case{22, 4, u""}, Case{24, 4, u""}, Case{40, 9, u""}, Case{600, 9, u""},
                          Case{1078, 9, u"http://server/cgi"}}) {
        SCOPED_TRACE(c.length);
        writeFile(dir / "options.cfg", full.substr(0, c.length));
        const Settings loaded = loadSettings(dir.path());
        EXPECT_EQ(loaded.thumbWidth, 55);
        EXPECT_EQ(loaded.rowsNum, c.rowsNum);
        // A field loads only when all four of its bytes are there.
        EXPECT_EQ(loaded.imageQuality, c.length >= 24 ? 65 : 80);
        EXPECT_EQ(loaded.publishCgi, c.publishCgi);
    }
}

// Out-of-range values, such as width 0 or quality 500, are not corrected on load.
TEST(Settings, DamagedValuesLoadAsStored) {
    TempDir dir;
    Settings s;
    s.thumbWidth = 0;
    s.imageQuality = 500;
    ASSERT_TRUE(saveSettings(dir.path(), s));
    const Settings loaded = loadSettings(dir.path());
    EXPECT_EQ(loaded.thumbWidth, 0);
    EXPECT_EQ(loaded.imageQuality, 500);
}

TEST(Settings, FileIsReadableByItsOwnerOnlyAndSaveIsCrashSafe) {
    TempDir dir;
    Settings s;
    s.password = u"secret";
    ASSERT_TRUE(saveSettings(dir.path(), s));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "options.cfg").c_str(), &info), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string before = readFile(dir / "options.cfg");
    s.password = u"changed";
    // A 1458-byte save cannot finish under the limit of 100, so saveSettings must report failure
    // and leave the earlier file unchanged byte for byte.
    EXPECT_FALSE(testing_support::runWithFileSizeLimit(100, [&] { return saveSettings(dir.path(), s); }));
    EXPECT_EQ(readFile(dir / "options.cfg"), before);
}

}  // namespace
