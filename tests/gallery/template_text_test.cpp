/*
 * Checks the gallery template text helpers: token replacement in one left-to-right pass, quote
 * escaping for descriptions, script-string escaping, and reading a template file with or without
 * its first UTF-16 unit. The script-string escaping is checked by writing a gallery data script
 * and evaluating it with gallery_test::evaluateGalleryData.
 */
#include "gallery/template_text.h"

#include "app/text.h"
#include "galdata_eval.h"
#include "gallery/gallery_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::TempDir;
using testing_support::utf16le;
using testing_support::writeFile;

namespace {

// The expected results show that replaceAll scans only the original text. A token inside a
// replacement is never found again. In {{X}}, replacing the inner token leaves braces that now
// spell {X}, and that new token stays. An empty token leaves the text as it is.
TEST(ReplaceAll, ReplacesEveryOccurrenceAndNeverSearchesWhatItInserted) {
    struct Case {
        std::u16string text, token, replacement, expected;
    };
    const Case cases[] = {
        {u"a{X}b{X}c", u"{X}", u"1", u"a1b1c"},
        {u"{X}", u"{X}", u"[{X}]", u"[{X}]"},              // one pass: the inserted copy stays
        {u"{X}{X}", u"{X}", u"{X}{X}", u"{X}{X}{X}{X}"},
        {u"{{X}}", u"{X}", u"X", u"{X}"},                 // the text around the token is not searched twice
        {u"no token", u"{X}", u"1", u"no token"},
        {u"{x}", u"{X}", u"1", u"{x}"},                   // case-sensitive
        {u"{X}", u"{X}", u"", u""},
        {u"abc", u"", u"1", u"abc"},
    };
    for (const Case& c : cases) {
        // The trace is converted to UTF-8 so that a failing case prints its text, its token and
        // its replacement.
        SCOPED_TRACE(utf16ToUtf8(c.text + u" / " + c.token + u" -> " + c.replacement));
        EXPECT_EQ(replaceAll(c.text, c.token, c.replacement), c.expected);
    }
}

TEST(EscapeDescription, ReplacesOnlyTheTwoQuotes) {
    EXPECT_EQ(escapeDescription(u"\"'"), u"&#034;&#039;");
    // Each quote becomes a six-unit entity, so two quotes give 12 units. The next checks show that
    // an existing entity is not escaped again, because & is not touched, and that backslashes,
    // angle brackets and line breaks pass through.
    EXPECT_EQ(escapeDescription(u"\"'").size(), 12u);
    EXPECT_EQ(escapeDescription(u"&#034;"), u"&#034;");
    EXPECT_EQ(escapeDescription(u"a & <b>\\\r\n"), u"a & <b>\\\r\n");
    EXPECT_EQ(escapeDescription(u"Tom's \"Party\""), u"Tom&#039;s &#034;Party&#034;");
}

// Every text, put into a script string literal of either quote style, must
// evaluate to itself in a real JavaScript engine.
TEST(EscapeScriptString, EvaluatesToTheOriginalTextInNode) {
    // The texts cover both quote kinds, a trailing backslash, line and paragraph separators,
    // control characters, characters outside the BMP, a closing script tag, the template
    // placeholders and lone surrogates.
    const std::u16string texts[] = {
        u"plain",
        u"Tom's \"Party\"",
        u"ends in a backslash\\",
        u"C:\\new\\table",
        u"two\r\nlines\nand\ttab",
        u"line\u2028separator\u2029paragraph",
        u"control \x01\x1f\x7f",
        u"Grüße, Ελλάδα, 日本, 😀",
        u"</script><b>&amp;",
        u"{GalleryObjects} and {NumRows}",
        std::u16string(u"lone \xD800 surrogate \xDC00"),
    };
    TempDir dir;
    // The script starts with a BOM and a galleryData object whose sizes are zero. Each text goes
    // into a double-quoted field and a single-quoted field, so one escaping must work for both
    // quote styles.
    std::u16string script = u"\uFEFFvar galleryData = {name: '', rows: 0, cols: 0, haveBigImg: true, "
                            u"small: {width: 0, height: 0}, medium: {width: 0, height: 0}, "
                            u"large: {width: 0, height: 0}, objects: [";
    for (const std::u16string& text : texts) {
        const std::u16string escaped = escapeScriptString(text);
        script += u"{image: \"" + escaped + u"\", description: '" + escaped + u"', movie: \"\", flv: ''},\n";
    }
    script += u"]};";
    ASSERT_TRUE(writeTextFile(script, dir / "galdata.js"));
    const auto result = gallery_test::evaluateGalleryData(dir / "galdata.js");
    ASSERT_TRUE(result);
    std::string expected;
    for (const std::u16string& text : texts) {
        // Each object's expected line repeats the text's JSON form and shows the two empty strings
        // as "".
        const std::string json = gallery_test::jsonString(text);
        expected += "object=" + json + ' ' + json + " \"\" \"\" " + json + '\n';
    }
    // The comparison starts at the first "object=", so anything the evaluator prints before the
    // objects is ignored.
    EXPECT_EQ(result->substr(result->find("object=")), expected);
}

TEST(EscapeScriptString, HidesOnlyTheObjectListPlaceholder) {
    EXPECT_EQ(escapeScriptString(u"{GalleryObjects}"), u"\\u007BGalleryObjects}");
    EXPECT_EQ(escapeScriptString(u"{NumRows}"), u"{NumRows}");
}

TEST(ReadTemplateText, KeepsOrDropsTheFirstUnit) {
    TempDir dir;
    // The file is UTF-16LE and starts with a BOM. Drop removes only that first unit. Empty and
    // missing files both give empty text.
    writeFile(dir / "t.json", utf16le(u"\uFEFFab{X}"));
    writeFile(dir / "empty.json", "");
    EXPECT_EQ(readTemplateText(dir / "t.json", FirstUnit::Keep), u"\uFEFFab{X}");
    EXPECT_EQ(readTemplateText(dir / "t.json", FirstUnit::Drop), u"ab{X}");
    EXPECT_EQ(readTemplateText(dir / "empty.json", FirstUnit::Keep), u"");
    EXPECT_EQ(readTemplateText(dir / "missing.json", FirstUnit::Drop), u"");
}

}  // namespace
