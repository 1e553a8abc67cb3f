// The update check's plain parts: the servers file, the promotion text, the
// query's system fields.
#include "support/test_support.h"
#include "update/promotion_text.h"
#include "update/system_identity.h"
#include "update/update_servers.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateServersTest, FileLinesAndTheirDefaults) {
    const core::UpdateServers defaults;
    EXPECT_EQ(defaults.updateQueryUrl("12.1033.5.1.2.01"),
              "https://update.corvanta.example/cgi-bin/s?p=12.1033.5.1.2.01");
    EXPECT_EQ(defaults.downloadPageUrl(), "https://www.corvanta.example/download.html");
    EXPECT_EQ(defaults.trackingUrl(u"4", u"http://x.test/p"),
              u"https://track.corvanta.example/cgi-bin/c?a=4&u=http://x.test/p");

    const struct {
        const char* text;
        std::string update, tracking, site;
    } cases[] = {
        {"", defaults.updateServer, defaults.trackingServer, defaults.webSite},
        {"update-server = http://127.0.0.1:18400\r\n# web-site = http://commented.test\n"
         "tracking-server=https://t.test/\nweb-site =  w.test  \n",
         "http://127.0.0.1:18400", "https://t.test", "https://w.test"},
        // Unusable addresses and unknown names keep the defaults, one by one.
        {"update-server = ftp://u.test\ntracking-server = http://t.test/path\nweb-site = http://user@w.test\n"
         "website = http://ignored.test\nupdate-server\n",
         defaults.updateServer, defaults.trackingServer, defaults.webSite},
        {"web-site = http://w.test?x=1\nupdate-server = http://\ntracking-server = http://t.test:99\n",
         defaults.updateServer, "http://t.test:99", defaults.webSite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const core::UpdateServers servers = core::parseUpdateServers(c.text);
        EXPECT_EQ(servers.updateServer, c.update);
        EXPECT_EQ(servers.trackingServer, c.tracking);
        EXPECT_EQ(servers.webSite, c.site);
    }

    testing_support::TempDir folder;
    // A missing file and a folder in place of a file both leave every value at its default.
    EXPECT_EQ(core::loadUpdateServers(folder / "missing.conf").updateServer, defaults.updateServer);
    EXPECT_EQ(core::loadUpdateServers(folder.path()).updateServer, defaults.updateServer);
    // The file the program ships names the defaults.
    const core::UpdateServers shipped =
        core::loadUpdateServers(testing_support::programFolder() / core::kUpdateServersFileName);
    EXPECT_EQ(shipped.updateServer, defaults.updateServer);
    EXPECT_EQ(shipped.trackingServer, defaults.trackingServer);
    EXPECT_EQ(shipped.webSite, defaults.webSite);
}

// A line needs a non-empty id and page before the first two commas, and everything after the
// second comma is the title, even when empty. The key is the tracking address built from id and
// page.
TEST(PromotionTextTest, OnlyTheFirstTwoCommasSeparateFields) {
    core::UpdateServers servers;
    servers.trackingServer = "http://t.test";
    auto key = [&](std::u16string id, std::u16string page) { return servers.trackingUrl(id, page); };
    const struct {
        const char* name;
        std::u16string text;
        core::PromotionList expected;
    } cases[] = {
        {"two lines", u"1,http://a/,A\n2,http://b/,B", {{key(u"1", u"http://a/"), u"A"}, {key(u"2", u"http://b/"), u"B"}}},
        {"a title with commas stays whole", u"1,http://a/,A, B, C", {{key(u"1", u"http://a/"), u"A, B, C"}}},
        {"an empty title", u"1,http://a/,", {{key(u"1", u"http://a/"), u""}}},
        {"one comma only", u"1,http://a/\n2,http://b/,B", {{key(u"2", u"http://b/"), u"B"}}},
        {"a line starting with a comma", u",http://a/,A\n2,http://b/,B", {{key(u"2", u"http://b/"), u"B"}}},
        {"an empty product page", u"1,,A\n2,http://b/,B", {{key(u"2", u"http://b/"), u"B"}}},
        {"a trailing line end", u"1,http://a/,A\n", {{key(u"1", u"http://a/"), u"A"}}},
        // A "\n" right at the start of the rest does not end a line: the rest is one line.
        {"an empty line", u"1,http://a/,A\n\n2,http://b/,B",
         {{key(u"1", u"http://a/"), u"A"}, {key(u"\n2", u"http://b/"), u"B"}}},
        {"the same key twice: the last title", u"1,http://a/,A\n1,http://a/,Z", {{key(u"1", u"http://a/"), u"Z"}}},
        {"no line at all", u"NEWVERSION", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::PromotionList list;
        core::addPromotions(c.text, servers, list);
        EXPECT_EQ(list, c.expected);
    }
    // Entries from an earlier load stay.
    core::PromotionList list = {{u"kept", u"Kept"}};
    core::addPromotions(u"1,http://a/,A", servers, list);
    EXPECT_EQ(list.size(), 2u);
}

// The round trip includes a character outside the BMP, which takes a surrogate pair. The second
// check shows that decoding drops a trailing odd byte: five bytes give "AB".
TEST(PromotionTextTest, Utf16leRoundTrip) {
    const std::u16string text = u"NEWVERSION\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(core::decodeUtf16le(core::encodeUtf16le(text)), text);
    EXPECT_EQ(core::decodeUtf16le(std::string("A\0B\0C", 5)), u"AB");
}

// Encoding and @modifier are ignored. A known language with an unlisted country gets that
// language's id, as de_BE gives 1031. C, POSIX, empty and unknown locales give 1033.
TEST(SystemIdentityTest, LanguageIdentifiersOfLocales) {
    const struct {
        const char* locale;
        int id;
    } cases[] = {
        {"en_US.UTF-8", 1033}, {"en_GB.UTF-8", 2057}, {"de_DE.UTF-8", 1031}, {"de_AT.UTF-8@euro", 3079},
        {"fr_CA", 3084},       {"es_ES.UTF-8", 3082}, {"pt_BR.UTF-8", 1046}, {"ja_JP.eucJP", 1041},
        {"zh_TW.UTF-8", 1028}, {"de", 1031},          {"pt", 1046},          {"de_BE.UTF-8", 1031},
        {"C.UTF-8", 1033},     {"POSIX", 1033},       {"", 1033},            {"xx_YY", 1033},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(core::windowsLanguageId(c.locale), c.id);
    }
}

// Only the first two dot-separated numbers count. A missing minor gives 0, and a non-numeric start
// gives 0 for both.
TEST(SystemIdentityTest, KernelReleaseAndQueryFields) {
    const struct {
        const char* release;
        int major, minor;
    } cases[] = {{"6.1.0-13-amd64", 6, 1}, {"5.15.90.1-microsoft", 5, 15}, {"4", 4, 0}, {"", 0, 0}, {"x.y", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        const core::SystemVersion version = core::parseKernelRelease(c.release);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
    }
    const core::QueryIdentity identity{12, 1033, 5, 1, u"2.01"};
    // The numbers are joined with dots and the version text follows as is.
    EXPECT_EQ(identity.queryFields(), "12.1033.5.1.2.01");
}

}  // namespace
