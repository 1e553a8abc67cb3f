/*
 * Runs albumtool's options subcommand as a separate program against a temporary program folder and
 * checks both what it prints and the bytes it leaves in options.cfg. The fixture makes the
 * template folders, and its options helper puts --program-folder and "options" before every
 * argument list, so each test names only the subcommand's own arguments. Tests store starting
 * values with core::saveSettings, run the tool, then read the result back through decodeSettings,
 * loadSettings or loadPrivacySettings. Listing is checked to leave the folder untouched, and
 * setting is checked to change only the named keys.
 */
#include "app/text.h"
#include "settings/privacy_settings.h"
#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

class AlbumtoolOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // Template folders for the template key: the tests below expect Slate to be stored as
        // templateIndex 1 and Paper to be shown as the template of a fresh folder.
        for (const char* name : {"Slate", "Paper", ".hidden"}) fs::create_directories(m_program / "html" / name);
    }
    // Input defaults to an empty string, so the child's standard input ends at once unless a test
    // passes text; the password tests depend on that.
    testing_support::CommandResult options(std::vector<std::string> args,
                                           const std::optional<std::string>& input = std::string()) {
        args.insert(args.begin(), {"--program-folder", m_program.string(), "options"});
        return testing_support::runProgram(testing_support::programFolder() / "albumtool", args, input);
    }
    fs::path file() const { return m_program / "options.cfg"; }
    // Decodes the raw bytes of options.cfg, so checks see what was written rather than what the
    // tool printed.
    core::Settings stored() const { return core::decodeSettings(readFile(file())); }

    TempDir m_root;
    // Members are built in declaration order, so m_root must stay declared first for this path to
    // be formed from it.
    fs::path m_program = m_root / "program";
};

// With no options.cfg the defaults are listed one key per line, tab separated; the password is
// only ever reported as (set) or (not set).
TEST_F(AlbumtoolOptions, ShowsEverySettingWithThePasswordHidden) {
    auto result = options({});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "rows\t4\ncolumns\t3\ntemplate\tPaper\nsmall-width\t100\nsmall-height\t100\nsmall-quality\t70\n"
              "medium-width\t400\nmedium-height\t300\nmedium-quality\t80\nlarge-width\t800\nlarge-height\t600\n"
              "large-quality\t100\nlarge-image\toriginal\nurl\t\nemail\t\npassword\t(not set)\nprivate\tno\n"
              "keep-location\tno\n");
    EXPECT_FALSE(fs::exists(file()));  // showing writes nothing

    core::Settings settings;
    settings.password = u"hunter2";
    // Values the dialog would never store are listed raw: large-image prints the number 7, and
    // template prints an empty name because index 5 has no folder.
    settings.largeImageMode = 7;  // a damaged file: shown as stored
    settings.templateIndex = 5;   // points nowhere
    ASSERT_TRUE(core::saveSettings(m_program, settings));
    result = options({});
    EXPECT_NE(result.out.find("\npassword\t(set)\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nlarge-image\t7\n"), std::string::npos);
    EXPECT_NE(result.out.find("\ntemplate\t\n"), std::string::npos);
    EXPECT_EQ(result.out.find("hunter2"), std::string::npos);
}

// Every key, with the Options dialog's corrections: a value out of range is
// replaced by the dialog's own replacement, which is not always the default.
TEST_F(AlbumtoolOptions, EveryKeyStoresWhatTheDialogWould) {
    // 19 characters of prefix plus 600 gives 619, more than the 511 the url field keeps, so the
    // tool cuts it and warns.
    const std::string longUrl = "http://example.org/" + std::string(600, 'u');
    // typed is the argument, shown is the line the tool echoes, corrected says whether a warning
    // on standard error is expected, and check reads the stored field back.
    const struct {
        std::string key;
        std::string typed;
        std::string shown;
        bool corrected;
        std::function<bool(const core::Settings&)> check;
    } cases[] = {
        {"rows", "7", "7", false, [](const auto& s) { return s.rowsNum == 7; }},
        {"rows", "0", "1", true, [](const auto& s) { return s.rowsNum == 1; }},
        {"columns", "-3", "1", true, [](const auto& s) { return s.colsNum == 1; }},
        {"template", "Slate", "Slate", false, [](const auto& s) { return s.templateIndex == 1; }},
        {"small-width", "0", "150", true, [](const auto& s) { return s.thumbWidth == 150; }},
        {"small-width", "abc", "150", true, [](const auto& s) { return s.thumbWidth == 150; }},
        {"small-width", " 12px", "12", true, [](const auto& s) { return s.thumbWidth == 12; }},
        {"small-height", "9", "150", true, [](const auto& s) { return s.thumbHeight == 150; }},
        {"small-quality", "5", "5", false, [](const auto& s) { return s.thumbQuality == 5; }},
        {"small-quality", "4", "70", true, [](const auto& s) { return s.thumbQuality == 70; }},
        {"small-quality", "101", "70", true, [](const auto& s) { return s.thumbQuality == 70; }},
        {"medium-width", "3", "400", true, [](const auto& s) { return s.imageWidth == 400; }},
        {"medium-height", "9", "300", true, [](const auto& s) { return s.imageHeight == 300; }},
        {"medium-quality", "100", "100", false, [](const auto& s) { return s.imageQuality == 100; }},
        {"medium-quality", "101", "80", true, [](const auto& s) { return s.imageQuality == 80; }},
        {"large-width", "3", "1024", true, [](const auto& s) { return s.largeWidth == 1024 && s.imageWidth == 400; }},
        {"large-height", "9", "300", true, [](const auto& s) { return s.largeHeight == 300; }},
        {"large-quality", "0", "100", true, [](const auto& s) { return s.largeQuality == 100; }},
        {"large-image", "resize", "resize", false, [](const auto& s) { return s.largeImageMode == 1; }},
        {"large-image", "none", "none", false, [](const auto& s) { return s.largeImageMode == 2; }},
        {"large-image", "0", "original", false, [](const auto& s) { return s.largeImageMode == 0; }},
        {"private", "yes", "yes", false, [](const auto& s) { return s.privateGallery == 1; }},
        {"private", "0", "no", false, [](const auto& s) { return s.privateGallery == 0; }},
        {"url", "https://g.example/up", "https://g.example/up", false,
         [](const auto& s) { return s.publishCgi == u"https://g.example/up"; }},
        {"url", longUrl, longUrl.substr(0, 511), true, [](const auto& s) { return s.publishCgi.size() == 511; }},
        {"email", "J\xC3\xB6rg@example.org", "J\xC3\xB6rg@example.org", false,
         [](const auto& s) { return s.userEmail == u"J\u00F6rg@example.org"; }},
    };
    // Cases run one after another on the same file. The replacements differ per key: rows 0
    // becomes 1, small-width 0 becomes 150 rather than its default of 100, and large-width 3
    // becomes 1024 rather than 800. " 12px" keeps 12 but still counts as corrected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.typed.substr(0, 40));
        const auto result = options({"set", c.key, c.typed});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.key + "\t" + c.shown + "\n");
        EXPECT_EQ(!result.err.empty(), c.corrected) << result.err;
        // Every write leaves the file at its full fixed size, even when a text field has been cut.
        EXPECT_EQ(fs::file_size(file()), core::kSettingsFileSize);
        EXPECT_TRUE(c.check(stored()));
    }
}

// keep-location is no field of the dialog's file: it lives beside it, and
// setting it leaves options.cfg as it was.
TEST_F(AlbumtoolOptions, KeepLocationIsKeptBesideTheDialogsFile) {
    core::Settings before;
    before.thumbWidth = 77;
    ASSERT_TRUE(core::saveSettings(m_program, before));
    // The dialog's file is kept as bytes so the next steps can prove keep-location does not touch
    // it.
    const std::string dialogFile = readFile(file());

    const auto kept = options({"set", "keep-location", "yes"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.out, "keep-location\tyes\n");
    EXPECT_EQ(readFile(file()), dialogFile);
    EXPECT_TRUE(core::loadPrivacySettings(m_program).keepLocation);
    EXPECT_NE(options({}).out.find("keep-location\tyes\n"), std::string::npos);

    // A value other than yes or no fails with exit code 1 and leaves the previous keep-location in
    // place.
    const auto refused = options({"set", "keep-location", "maybe"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(core::loadPrivacySettings(m_program).keepLocation);
    // One set command can name keys from both files; each key reaches its own store.
    ASSERT_EQ(options({"set", "keep-location", "no", "small-width", "90"}).exitCode, 0);
    EXPECT_FALSE(core::loadPrivacySettings(m_program).keepLocation);
    EXPECT_EQ(core::loadSettings(m_program).thumbWidth, 90);
}

// The file is the dialog's: the same bytes for the same values, and a key
// that is not named keeps its stored value, even one the dialog would correct.
TEST_F(AlbumtoolOptions, WritesTheDialogsFileAndChangesOnlyTheNamedKeys) {
    core::Settings before;
    // thumbWidth 5 is below what the dialog accepts; since url and the other keys named later do
    // not include it, it must survive unchanged.
    before.thumbWidth = 5;  // a damaged value, kept
    before.publishCgi = u"http://old";
    ASSERT_TRUE(core::saveSettings(m_program, before));

    // "password -" takes the password from standard input; the trailing CR LF is dropped while the
    // space and '=' are kept. "on" is accepted for private and echoed as yes.
    const auto result = options({"set", "url", "https://g.example/up", "email", "me@example.org", "password", "-",
                                 "private", "on", "template", "Slate"},
                                "s3 cr=t\r\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Echo lines follow the order of the arguments.
    EXPECT_EQ(result.out, "url\thttps://g.example/up\nemail\tme@example.org\npassword\t(set)\nprivate\tyes\ntemplate\tSlate\n");

    core::Settings expected = before;
    expected.publishCgi = u"https://g.example/up";
    expected.userEmail = u"me@example.org";
    expected.password = u"s3 cr=t";
    expected.privateGallery = 1;
    expected.templateIndex = 1;
    const std::string bytes = readFile(file());
    // Byte-for-byte equality with encodeSettings proves that nothing else in the layout moved.
    EXPECT_TRUE(bytes == core::encodeSettings(expected));
    EXPECT_EQ(bytes.substr(1078, 14), testing_support::utf16le(u"s3 cr=t"));  // the password field
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x05\0\0\0", 4));
    // The file holds the password, so it must not be readable by others.
    EXPECT_EQ((fs::status(file()).permissions() & fs::perms::others_read), fs::perms::none);
}

TEST_F(AlbumtoolOptions, ThePasswordComesFromStandardInputOnly) {
    // A password given as an argument is a usage error (exit 2); the message points to "password
    // -", never echoes the value, and nothing is written.
    auto result = options({"set", "password", "hunter2"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("password -"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(file()));

    const struct {
        const char* what;
        std::string input;
        std::u16string password;
    } inputs[] = {
        {"one line", "hunter2\n", u"hunter2"},
        {"no line end", "first", u"first"},
        {"only the first line", "one\ntwo\n", u"one"},
        {"an empty line clears it", "\n", u""},
    };
    // Only the first line of input is used, without its line end; an empty first line clears the
    // stored password.
    for (const auto& c : inputs) {
        SCOPED_TRACE(c.what);
        result = options({"set", "password", "-"}, c.input);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(stored().password, c.password);
    }

    // Standard input that ends at once changes nothing.
    ASSERT_EQ(options({"set", "password", "-"}, "kept\n").exitCode, 0);
    // Input that ends before any line gives exit code 1 and keeps the password already stored.
    result = options({"set", "password", "-"}, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(stored().password, u"kept");
}

TEST_F(AlbumtoolOptions, RefusedValuesChangeNothing) {
    core::Settings before;
    before.rowsNum = 9;
    ASSERT_TRUE(core::saveSettings(m_program, before));
    const std::string bytes = readFile(file());
    // Each case fails as a whole before anything is written, even when an earlier pair such as
    // rows 2 is valid. Bad values give exit code 1, malformed commands give 2, and the internal
    // field name thumbWidth is not accepted as a key.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } cases[] = {
        {{"set", "rows", "2", "template", "Gamma"}, 1, "Paper, Slate"},
        {{"set", "rows", "2", "large-image", "huge"}, 1, "huge"},
        {{"set", "private", "maybe"}, 1, "maybe"},
        {{"set", "thumbWidth", "20"}, 1, "thumbWidth"},
        {{"set", "rows"}, 2, "usage"},
        {{"set"}, 2, "usage"},
        {{"get", "rows"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto result = options(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        // The file's bytes must match the snapshot taken before the loop after every refused case.
        EXPECT_TRUE(readFile(file()) == bytes);
    }
}

}  // namespace
