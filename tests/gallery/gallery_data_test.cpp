/*
 * Checks how gallery data becomes galdata.js text. fillGalleryTemplate replaces the gallery tokens
 * in order, expands the object template once per object and joins the objects with ", ", escaping
 * user texts on the way. sampleData gives a fixed GalleryData with one picture and one movie that
 * several tests share. The shipped-template test writes galdata.js, evaluates it with
 * gallery_test::evaluateGalleryData and compares the dump against each field. readGalleryNames and
 * scriptStringValue must then read the album name and alias back, including from older
 * hand-written files.
 */
#include "gallery/gallery_data.h"

#include "app/text.h"
#include "galdata_eval.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_names.h"
#include "gallery/template_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::TempDir;

namespace {

// Each gallery token is separated by "|", so the expected text shows every value in its place, and
// the object list sits inside brackets.
const std::u16string kAllGalleryTokens =
    u"{GalleryName}|{GalleryAlias}|{NumRows}|{NumCols}|{haveBigImg}|{sWidth}|{sHeight}|{mWidth}|{mHeight}|{bWidth}|"
    u"{bHeight}|{DisplayFolder}|{dWidth}|{dHeight}|{TileFolder}|{tWidth}|{tHeight}|[{GalleryObjects}]";
// The object tokens list the sizes as small, medium, tile, display, large. The CopySizes
// aggregates in these tests list them as small, medium, display, large, tile, so
// {..,{1600,1200},{4000,3000},{800,600}} prints as "800x600 1600x1200 4000x3000".
const std::u16string kObjectTokens =
    u"<{ImageFile}|{Description}|{SourceMovie}|{FlvMovie}|{WebMovie}|{OriginalName}|{SmallWidth}x{SmallHeight} "
    u"{MediumWidth}x{MediumHeight} {TileWidth}x{TileHeight} {DisplayWidth}x{DisplayHeight} {LargeWidth}x{LargeHeight}>";

GalleryData sampleData() {
    Settings settings;
    settings.thumbWidth = 101;
    settings.thumbHeight = 102;
    // A negative medium width appears unchanged as mWidth (-3) in the expected text.
    settings.imageWidth = -3;
    settings.rowsNum = 5;
    GalleryData data = galleryDataFrom(u"Name", settings);
    data.alias = u"al";
    // The quote and apostrophe in the description come out as &#034; and &#039;, while the quotes
    // in the original name are escaped with backslashes. The movie object gives only small and
    // medium sizes, so its other sizes print as 0x0.
    data.objects = {{u"00.jpg", u"Sun\"set's", u"", u"", u"",
                     {{100, 75}, {400, 300}, {1600, 1200}, {4000, 3000}, {800, 600}}, u"IMG_\"1\".JPG"},
                    {u"01.jpg", u"", u"01.mov", u"01.flv", u"01.mp4", {{75, 100}, {225, 300}, {}, {}, {}}, u"MVI 2.MOV"}};
    return data;
}

TEST(GalleryData, FillsEveryTokenInOrderWithObjectsJoinedByCommaSpace) {
    // The leading U+FEFF of the gallery template is kept in front of the filled text.
    const std::u16string text = fillGalleryTemplate(u"\uFEFF" + kAllGalleryTokens, kObjectTokens, sampleData());
    EXPECT_EQ(text, u"\uFEFFName|al|5|3|true|101|102|-3|300|800|600|d|1600|1600|t|800|600|"
                    u"[<00.jpg|Sun&#034;set&#039;s||||IMG_\\\"1\\\".JPG|100x75 400x300 800x600 1600x1200 4000x3000>, "
                    u"<01.jpg||01.mov|01.flv|01.mp4|MVI 2.MOV|75x100 225x300 0x0 0x0 0x0>]");
}

TEST(GalleryData, ObjectCountsAndEmptyTemplates) {
    GalleryData data = sampleData();
    data.objects.resize(1);
    // One object gives no separator and three give two. An empty object template gives no
    // separators at all, and an empty gallery template gives empty text whatever the objects are.
    EXPECT_EQ(fillGalleryTemplate(u"[{GalleryObjects}]", u"o", data), u"[o]");
    data.objects.resize(3);
    EXPECT_EQ(fillGalleryTemplate(u"[{GalleryObjects}]", u"o", data), u"[o, o, o]");
    EXPECT_EQ(fillGalleryTemplate(u"[{GalleryObjects}]", u"", data), u"[]");  // no separators without text
    data.objects.clear();
    EXPECT_EQ(fillGalleryTemplate(u"[{GalleryObjects}]", u"o", data), u"[]");
    EXPECT_EQ(fillGalleryTemplate(u"", u"o", data), u"");
}

TEST(GalleryData, HaveBigImgFollowsTheLargeImageMode) {
    // DefaultImg and ResizeImg both give true; only NoImg gives false.
    const std::pair<int32_t, const char16_t*> modes[] = {{storedValue(LargeImageMode::DefaultImg), u"true"},
                                                             {storedValue(LargeImageMode::ResizeImg), u"true"},
                                                             {storedValue(LargeImageMode::NoImg), u"false"}};
    for (const auto& [mode, expected] : modes) {
        SCOPED_TRACE(mode);
        Settings settings;
        settings.largeImageMode = mode;
        EXPECT_EQ(fillGalleryTemplate(u"{haveBigImg}", u"", galleryDataFrom(u"", settings)), expected);
    }
}

// Earlier values are searched by later tokens, as the placeholder order
// implies; only the object list is kept out of the album name, and the alias
// (which came later) brings in no placeholder at all.
TEST(GalleryData, TokensInsideUserTextsFollowTheReplacementOrder) {
    GalleryData data = sampleData();
    data.albumName = u"{NumRows} rows {GalleryObjects} {GalleryAlias}";
    data.alias = u"{GalleryName}{NumCols}";
    data.objects = {{u"03.jpg", u"see {FlvMovie} or {ImageFile} or {WebMovie} {LargeWidth}", u"03.avi", u"03.flv",
                     u"03.mp4", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, u"{WebMovie}.MOV"}};
    const std::u16string text =
        fillGalleryTemplate(u"'{GalleryName}' '{GalleryAlias}' [{GalleryObjects}]", kObjectTokens, data);
    EXPECT_EQ(text, u"'5 rows \\u007BGalleryObjects} {GalleryAlias}' '\\u007BGalleryName}\\u007BNumCols}' "
                    u"[<03.jpg|see 03.flv or {ImageFile} or 03.mp4 7|03.avi|03.flv|03.mp4|{WebMovie}.MOV|"
                    u"1x2 3x4 9x10 5x6 7x8>]");
}

// The shipped templates with hostile texts: the written file must evaluate
// in a real engine and give back exactly what the user typed.
TEST(GalleryData, ShippedTemplatesStayValidJavaScriptForAnyText) {
    const auto html = testing_support::programFolder() / "html";
    const std::u16string galleryTemplate = readTemplateText(html / "gallery.json", FirstUnit::Keep);
    const std::u16string objectTemplate = readTemplateText(html / "object.json", FirstUnit::Drop);
    ASSERT_FALSE(galleryTemplate.empty());
    ASSERT_FALSE(objectTemplate.empty());

    Settings settings;
    // NoImg makes the dump's haveBigImg false.
    settings.largeImageMode = storedValue(LargeImageMode::NoImg);
    // The name mixes quotes, a backslash, a token, a character outside the BMP and a newline; the
    // alias adds U+2028.
    GalleryData data = galleryDataFrom(u"Tom's \"Party\" \\ {GalleryObjects} 😀\n", settings);
    data.alias = u"al'i\"as\\ {GalleryName} \u2028";
    const std::u16string descriptions[] = {u"", u"ends in \\", u"a\r\nb\u2028c", u"'\"&amp; <i>x</i>",
                                           u"Grüße 日本"};
    for (size_t i = 0; i < std::size(descriptions); ++i) {
        // Only object 2 gets movie names. These objects give no sizes, so their dump lines read
        // 0x0 throughout.
        data.objects.push_back({u"0" + utf8ToUtf16(std::to_string(i)) + u".jpg", descriptions[i], i == 2 ? u"02.mov" : u"",
                                i == 2 ? u"02.flv" : u"", i == 2 ? u"02.mp4" : u""});
    }
    // A movie keeps its own extension, and a file name may hold quotes and backslashes.
    data.objects.push_back({u"05.jpg", u"odd names", u"05.m'o\"v\\", u"05.flv", u"05.m'o\"v\\.mp4",
                            {{100, 75}, {400, 300}, {1600, 1200}, {4000, 3000}, {800, 600}}, u"O'dd \"n\\ame\u2028.MOV"});
    TempDir dir;
    ASSERT_TRUE(writeTextFile(fillGalleryTemplate(galleryTemplate, objectTemplate, data), dir / "galdata.js"));
    const auto result = gallery_test::evaluateGalleryData(dir / "galdata.js");
    ASSERT_TRUE(result);
    std::string expected = "name=" + gallery_test::jsonString(data.albumName) +
                           "\nalias=" + gallery_test::jsonString(data.alias) +
                           "\nrows=4\ncols=3\nhaveBigImg=false\nsmall=100 100\nmedium=400 300\nlarge=800 600\n"
                           "display=\"d\" 1600 1600\ntile=\"t\" 800 600\n";
    for (const GalleryObject& object : data.objects) {
        using gallery_test::jsonString;
        // The description must come back twice from the script: once as escapeDescription makes
        // it, and once exactly as typed.
        expected += "object=" + jsonString(object.imageFile) + ' ' + jsonString(escapeDescription(object.description)) +
                    ' ' + jsonString(object.sourceMovie) + ' ' + jsonString(object.flvMovie) + ' ' +
                    jsonString(object.webMovie) + ' ' + jsonString(object.description) + ' ' +
                    jsonString(object.originalName) + '\n';
        const CopySizes& sizes = object.sizes;
        expected += "sizes=" + std::to_string(sizes.small.width) + 'x' + std::to_string(sizes.small.height) + ' ' +
                    std::to_string(sizes.medium.width) + 'x' + std::to_string(sizes.medium.height) + ' ' +
                    std::to_string(sizes.tile.width) + 'x' + std::to_string(sizes.tile.height) + ' ' +
                    std::to_string(sizes.display.width) + 'x' + std::to_string(sizes.display.height) + ' ' +
                    std::to_string(sizes.large.width) + 'x' + std::to_string(sizes.large.height) + '\n';
    }
    EXPECT_EQ(*result, expected);

    // albumtool reads the names back to publish the gallery under them.
    const auto names = readGalleryNames(dir.path());
    // The names are read back from the galdata.js just written into the folder.
    ASSERT_TRUE(names);
    EXPECT_EQ(names->albumName, data.albumName);
    EXPECT_EQ(names->alias, data.alias);
}

TEST(GalleryNames, ScriptStringsOfOlderAndHandWrittenGalleries) {
    const struct {
        const char16_t* text;
        std::optional<std::u16string> name;
    } cases[] = {
        {u"var galleryData = {\"name\": \"A\\u00e9\\t\\x\", \"rows\": 4};", u"A\u00E9\tx"},
        {u"{ \"objects\": [], \"name\" :\n 'single \\'quoted\\'' }", u"single 'quoted'"},
        {u"{\"name\": 5, \"name\": \"second\"}", u"second"},  // the first is no string
        {u"{\"name\": \"\"}", u""},
        {u"{\"name\": \"unclosed}", std::nullopt},
        {u"{\"name\": \"bad \\u12G4\"}", std::nullopt},
        {u"{\"username\": \"x\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(scriptStringValue(c.text, u"name"), c.name);
    }

    TempDir dir;
    EXPECT_FALSE(readGalleryNames(dir.path()));  // no galdata.js
    // The file starts with U+FEFF and has the older "var galleryData =" form with no alias key.
    ASSERT_TRUE(writeTextFile(u"\uFEFFvar galleryData = {\"name\": \"Old\", \"rows\": 1};", dir / "galdata.js"));
    const auto names = readGalleryNames(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->albumName, u"Old");
    EXPECT_EQ(names->alias, u"");  // built before galleries carried their alias
}

}  // namespace
