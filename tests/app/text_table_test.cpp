/*
 * Tests how the text table is loaded, how lookups fall back, and how raw UTF-16 files are read.
 * Each test writes a file into a temporary folder, loads it and checks the resulting key-to-text
 * map. The parsing cases pin the file rules: lines end only at CR LF, the key runs to the first
 * '=', a line starting with '=' stops the parse, and the first 16-bit unit of the file is always
 * dropped. The last test checks that the file shipped beside the program has non-empty text for a
 * fixed list of keys.
 */
#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::TempDir;
using testing_support::utf16le;
using testing_support::writeFile;

namespace {

// One parsing case: the text to write, the pairs that must be in the table, and keys that must not
// be there, such as the trimmed form of a key that kept its space.
struct TableCase {
    const char* name;
    std::u16string fileText;  // after the byte-order mark
    std::vector<std::pair<std::u16string, std::u16string>> expected;
    std::vector<std::u16string> absent;
};

TEST(TextTable, ParsesByTheFileRules) {
    const std::vector<TableCase> cases = {
        {"one line without CR LF", u"Key=Text", {{u"Key", u"Text"}}, {}},
        {"space after '=' belongs to the text", u"Key= Text", {{u"Key", u" Text"}}, {}},
        {"space before '=' belongs to the key", u"Key =Text", {{u"Key ", u"Text"}}, {u"Key"}},
        {"second '=' is part of the text", u"A=b=c", {{u"A", u"b=c"}}, {}},
        {"later duplicate wins", u"K=one\r\nK=two", {{u"K", u"two"}}, {}},
        {"empty text", u"K=\r\nL=x", {{u"K", u""}, {u"L", u"x"}}, {}},
        {"line starting with '=' ends the parse", u"A=1\r\n=skip\r\nB=2", {{u"A", u"1"}}, {u"B"}},
        {"lines without '=' are passed over", u"A=1\r\nnoise\r\nmore\r\nB=2", {{u"A", u"1"}, {u"B", u"2"}}, {}},
        {"LF alone does not end a line", u"A=1\nB=2", {{u"A", u"1\nB=2"}}, {u"B"}},
        {"CR alone does not end a line", u"A=1\rB=2", {{u"A", u"1\rB=2"}}, {u"B"}},
        {"first line examined without any '='", u"nothing here", {}, {u"nothing here"}},
        {"keys with spaces", u" Height: = Height: \r\nSize: =Size: ", {{u" Height: ", u" Height: "}, {u"Size: ", u"Size: "}}, {}},
        {"trailing line without '=' after the last entry", u"A=1\r\ntrailer", {{u"A", u"1"}}, {}},
    };
    // Each case gets its own folder and file, so no case can see entries left by an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The byte-order mark takes the first 16-bit unit, and the loader always drops that unit,
        // so the table starts from the first key character.
        writeFile(dir / "app.dat", "\xFF\xFE" + utf16le(c.fileText));
        const TextTable table = loadTextTable(dir / "app.dat");
        // Comparing sizes catches extra entries, for example a "B" that would appear if CR or LF
        // alone ended a line.
        EXPECT_EQ(table.size(), c.expected.size());
        for (const auto& [key, text] : c.expected) {
            ASSERT_TRUE(table.count(key)) << utf16ToUtf8(key);
            EXPECT_EQ(table.at(key), text);
        }
        // Checks that near-miss keys are not there; "Key =Text" must give "Key " and no "Key".
        for (const auto& key : c.absent) EXPECT_FALSE(table.count(key));
    }
}

// The first unit is dropped whether or not it is a mark. Here "ProgName=X" loses its 'P', so the
// only entry is "rogName" = "X".
TEST(TextTable, FileWithoutMarkLosesItsFirstCharacter) {
    TempDir dir;
    writeFile(dir / "app.dat", utf16le(u"ProgName=X"));
    const TextTable table = loadTextTable(dir / "app.dat");
    EXPECT_TRUE(table.count(u"rogName"));
    EXPECT_FALSE(table.count(u"ProgName"));
}

// A missing file and a zero-length file both give an empty table rather than a failure.
TEST(TextTable, MissingOrEmptyFileGivesEmptyTableAndLookupShowsKey) {
    TempDir dir;
    EXPECT_TRUE(loadTextTable(dir / "app.dat").empty());
    writeFile(dir / "app.dat", "");
    EXPECT_TRUE(loadTextTable(dir / "app.dat").empty());

    // lookupText reads the shared table in appContext(), so the test fills it directly and clears
    // it afterwards so later tests start with no texts.
    appContext().textTable = {{u"Ready", u"All set"}};
    EXPECT_EQ(lookupText(u"Ready"), u"All set");
    // An unknown key comes back as itself. Lookup is case-sensitive, so "ready" is not found even
    // though "Ready" is.
    EXPECT_EQ(lookupText(u"ProgName"), u"ProgName");
    EXPECT_EQ(lookupText(u"ready"), u"ready");
    appContext().textTable.clear();
}

TEST(ReadTextFile, DecodesUnitsAndStopsAtZero) {
    TempDir dir;
    // An odd last byte is a unit with a zero high byte; a zero unit ends the text.
    writeFile(dir / "odd", std::string("A\0B\0C", 5));
    // The five bytes A 0 B 0 C give three units, the last padded with a zero high byte.
    EXPECT_EQ(readTextFile(dir / "odd", FirstUnit::Keep), u"ABC");
    writeFile(dir / "zero", std::string("A\0\0\0B\0", 6));
    // The third and fourth bytes form a zero unit, so reading stops after "A" and the trailing B
    // is ignored.
    EXPECT_EQ(readTextFile(dir / "zero", FirstUnit::Keep), u"A");
    // Drop removes the first unit, the same one the table loader discards, so "ABC" becomes "BC".
    EXPECT_EQ(readTextFile(dir / "odd", FirstUnit::Drop), u"BC");
    EXPECT_FALSE(readTextFile(dir / "missing", FirstUnit::Keep));
    // A folder path fails just like a missing file does: both give an empty optional.
    EXPECT_FALSE(readTextFile(dir.path(), FirstUnit::Keep));
}

TEST(ShippedTextFile, HoldsATextForEveryKeyTheProgramLooksUp) {
    const TextTable table = loadTextTable(testing_support::programFolder() / "app.dat");
    const std::vector<std::u16string> keys = {
        u"ProgName", u"AlbumNameDesc", u"AliasDesc", u"DescriptionDesc", u"AddImagesToListTip",
        u"EnterAlbumNameTip", u"ClearListTip", u"AliasTip", u"EnterPhotoDescrTip", u"NextPhotoTip",
        u"PublishButtonTip", u"Ready", u"PhotoHint", u"AddHint", u"RemoveHint", u"PublishHint", u"OptionsHint",
        u"RemoveAllHint", u"UpHint", u"DownHint", u"CloseHelp", u"Size: ", u"Width: ", u" Height: ",
        u"PhotoPresent", u"ClearList", u"DestFolderTitle", u"ExistsWantUpload", u"WantUpload",
        u"GalleryUploaded", u"RemoveTmpFiles", u"ERR_ACCESS_DENY", u"ERR_CANT_OPEN_TARGET",
        u"ERR_NOT_UPLOADED", u"ERR_UNKNOWN_COMMAND", u"ERR_CANT_OPEN_CONFIG", u"ERR_CANT_OPEN_ACCESS",
        u"ERR_CANT_CREATE_INDEX", u"ERR_USER_ABORT", u"GalleryUploadError", u"PreparingImages",
        u"ConvertToFlv", u"ArchivingImages", u"UploadingImages", u"CantCreatePreviewFromMovie",
        u"EmailNotRegister", u"Connecting", u"Receiving", u"Received", u"OptionsCap", u"ThumbParam",
        u"ImageParam", u"LargeParam", u"UploadParam", u"PageParam", u"Width", u"Height", u"Quality",
        u"PublishCgi", u"UserEmail", u"Password", u"PrivateDesc", u"RowsNum", u"ColsNum", u"Template",
        u"Save", u"Cancel", u"DefaultImg", u"ResizeImg", u"NoImg", u"AboutCaption", u"Development",
        u"Version", u"Email", u"Copyright"};
    // Each listed key must be present and map to non-empty text. ASSERT stops at the first missing
    // key, because at() would throw for it.
    for (const auto& key : keys) {
        ASSERT_TRUE(table.count(key)) << utf16ToUtf8(key);
        EXPECT_FALSE(table.at(key).empty()) << utf16ToUtf8(key);
    }
}

}  // namespace
