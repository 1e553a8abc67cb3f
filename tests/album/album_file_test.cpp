/*
 * Tests the album file format and its loader: item text parsing, exact encodings of strings and
 * counts, byte-identical round trips, 8-bit strings, partial string lists, repeated paths, and
 * rejection of malformed files without touching the album. It also covers memory and file-size
 * limits, SharedAlbum copies and the load report. kHeader and wideString build test files byte by
 * byte: a 12-byte header, a two-byte string count, then the strings. runWithMemoryLimit runs a
 * load in a forked child with a capped address space, so a loader that reads a huge file whole
 * fails the test.
 */
#include "album/album_file.h"
#include "album/shared_album.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace core;
using testing_support::bytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::utf16le;
using testing_support::writeFile;

namespace {

// Every hand-built file starts with these 12 bytes. BytesAfterTheLastStringAreIgnored shows that
// the first four come back as carriedValue 7.
const std::string kHeader = bytes({0x07, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});

std::string wideString(std::u16string_view text) {
    // The short wide-string form, which holds lengths up to 254 units.
    // LengthPrefixesGrowWithTheString shows longer strings need a longer prefix.
    return bytes({0xFF, 0xFE, 0xFF, static_cast<int>(text.size())}) + utf16le(text);
}

Album albumOf(std::initializer_list<std::tuple<std::u16string, std::u16string, int>> items) {
    Album album;
    for (const auto& [path, description, angle] : items) {
        album.entries.push_back({path, angle});
        album.itemTexts[path] = makeItemText(description, angle);
    }
    return album;
}

TEST(ItemText, ParsesDescriptionAndAngle) {
    struct Case {
        std::u16string text;
        std::u16string description;
        int angle;
    };
    // The text splits at the last ';', so "a;b;270" keeps "a;b". Text without ';' is the angle
    // alone ("180"). A minus sign is read, digits stop at the first other character ("12abc" gives
    // 12), and no digits give 0.
    const std::vector<Case> cases = {
        {u"", u"", 0},           {u"Beach;90", u"Beach", 90},     {u"a;b;270", u"a;b", 270},
        {u"180", u"", 180},      {u"x;", u"x", 0},                {u"x;-90", u"x", -90},
        {u"x;12abc", u"x", 12},  {u"no number;abc", u"no number", 0}, {u";", u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const auto parsed = parseItemText(c.text);
        EXPECT_EQ(parsed.description, c.description);
        EXPECT_EQ(parsed.angle, c.angle);
    }
    EXPECT_EQ(makeItemText(u"a;b", 270), u"a;b;270");
}

TEST(AlbumFile, EmptyAlbumIsExactly22Bytes) {
    Album album;
    album.carriedValue = 0x01020304;
    // 22 bytes: the carried value little-endian in the first four (0x01020304 as 4, 3, 2, 1),
    // eight more header bytes, a count of 2, and two empty wide strings. An empty album still
    // writes its name and alias.
    EXPECT_EQ(encodeAlbum(album), bytes({4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 0xFF, 0xFE, 0xFF, 0,
                                         0xFF, 0xFE, 0xFF, 0}));
}

TEST(AlbumFile, LengthPrefixesGrowWithTheString) {
    struct Case {
        size_t units;
        std::string prefix;
    };
    // By the cases, the prefix is 4 bytes up to 254 units, 6 bytes from 255 to 0xFFFD, and 10
    // bytes from 0xFFFE.
    const std::vector<Case> cases = {
        {254, bytes({0xFF, 0xFE, 0xFF, 0xFE})},
        {255, bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00})},
        {300, bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01})},
        {0xFFFD, bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF})},
        {0xFFFE, bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        Album album;
        album.albumName = std::u16string(c.units, u'n');
        const std::string encoded = encodeAlbum(album);
        // 14 bytes of header and count, the prefix, two bytes per unit, and 4 for the empty alias.
        // For 254 units that is 14 + 4 + 508 + 4 = 530.
        ASSERT_EQ(encoded.size(), 14 + c.prefix.size() + 2 * c.units + 4);
        EXPECT_EQ(encoded.substr(14, c.prefix.size()), c.prefix);
        // decodeAlbum gives the raw string list. With no entries, the album name is string 0.
        const auto decoded = decodeAlbum(std::span(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->strings.at(0), album.albumName);
    }
}

TEST(AlbumFile, LargeEntryCountUsesTheLongForm) {
    Album album;
    for (int i = 0; i < 40000; ++i) album.entries.push_back({u"p" + std::u16string(1, char16_t(u'0' + i % 10)), 0});
    const std::string encoded = encodeAlbum(album);
    // 40000 entries write a path and an item text each, plus name and alias: 80002 strings. That
    // needs a six-byte count instead of two.
    EXPECT_EQ(encoded.substr(12, 6), bytes({0xFF, 0xFF, 0x82, 0x38, 0x01, 0x00}));  // 80002
}

TEST(AlbumFile, SaveLoadRoundTripIsByteIdentical) {
    TempDir dir;
    Album album = albumOf({{u"/photos/Ägypten 1.jpg", u"Pyramids; at noon", 90},
                           {u"/photos/clip.final.mpg", u"", 0},
                           {u"/photos/\u4E2D.JPG", u"\U0001F600", 270}});
    // An entry without an itemTexts key saves as an empty text and loads back with one.
    album.entries.push_back({u"/photos/new.jpg", 0});  // never described: empty item text
    album.albumName = u"Tom's \"Party\"";
    album.alias = u"party";
    album.carriedValue = -5;
    ASSERT_TRUE(saveAlbum(dir / "a.gal", album));

    Album loaded;
    ASSERT_TRUE(loadAlbum(dir / "a.gal", loaded));
    EXPECT_EQ(loaded.carriedValue, -5);
    EXPECT_EQ(loaded.albumName, album.albumName);
    EXPECT_EQ(loaded.alias, album.alias);
    ASSERT_EQ(loaded.entries.size(), 4u);
    EXPECT_EQ(loaded.items()[0].description, u"Pyramids; at noon");
    EXPECT_EQ(loaded.entries[0].angle, 90);
    EXPECT_EQ(loaded.itemText(u"/photos/new.jpg"), u"");
    // Identical bytes on the second save show that non-ASCII paths, a surrogate pair, quotes and a
    // negative carried value survive loading unchanged.
    ASSERT_TRUE(saveAlbum(dir / "b.gal", loaded));
    EXPECT_EQ(readFile(dir / "a.gal"), readFile(dir / "b.gal"));
}

TEST(AlbumFile, ReadsEightBitStringsAsWindows1252) {
    TempDir dir;
    // 4 strings: an 8-bit path, a wide itemText, an 8-bit name with a long-form length, a wide alias.
    const std::string name8 = std::string(300, 'x');
    // The first string is 8-bit, with length byte 5. Its bytes 0xE9 and 0x80 map through
    // Windows-1252 to é and €. The 300-character name uses a longer 8-bit length form with the
    // length little-endian (0x012C).
    writeFile(dir / "a.gal", kHeader + bytes({4, 0}) + bytes({5}) + "caf\xE9\x80" + wideString(u"d;90") +
                                 bytes({0xFF, 0x2C, 0x01}) + name8 + wideString(u"al"));
    Album album;
    ASSERT_TRUE(loadAlbum(dir / "a.gal", album));
    ASSERT_EQ(album.entries.size(), 1u);
    EXPECT_EQ(album.entries[0].path, u"caf\u00E9\u20AC");
    EXPECT_EQ(album.entries[0].angle, 90);
    EXPECT_EQ(album.albumName, std::u16string(300, u'x'));
    EXPECT_EQ(album.alias, u"al");
}

TEST(AlbumFile, OddAndShortStringCountsKeepMissingFields) {
    struct Case {
        const char* name;
        std::vector<std::u16string> strings;
        size_t entries;
        std::u16string albumName;
        std::u16string alias;
    };
    // With an odd count, the last string is the name and the pairs before it are entries. A single
    // string is the name alone. Fields the file lacks keep the album's earlier values.
    const std::vector<Case> cases = {
        {"one string is the name", {u"N"}, 0, u"N", u"old alias"},
        {"odd count: last string is the name", {u"p", u"t;0", u"N"}, 1, u"N", u"old alias"},
        {"no strings", {}, 0, u"old name", u"old alias"},
        {"full", {u"p", u"t;0", u"N", u"A"}, 1, u"N", u"A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string file = kHeader + bytes({static_cast<int>(c.strings.size()), 0});
        for (const auto& s : c.strings) file += wideString(s);
        writeFile(dir / "a.gal", file);
        Album album;
        album.albumName = u"old name";
        album.alias = u"old alias";
        ASSERT_TRUE(loadAlbum(dir / "a.gal", album));
        EXPECT_EQ(album.entries.size(), c.entries);
        EXPECT_EQ(album.albumName, c.albumName);
        EXPECT_EQ(album.alias, c.alias);
    }
}

TEST(AlbumFile, RepeatedPathKeepsBothEntriesWithTheLaterText) {
    TempDir dir;
    // Six strings: two entry pairs with one path, then an empty name and alias. Each entry keeps
    // its own angle, but the item texts are keyed by path, so the later text serves both.
    writeFile(dir / "a.gal", kHeader + bytes({6, 0}) + wideString(u"/p.jpg") + wideString(u"first;90") +
                                 wideString(u"/p.jpg") + wideString(u"second;180") + wideString(u"") +
                                 wideString(u""));
    Album album;
    ASSERT_TRUE(loadAlbum(dir / "a.gal", album));
    ASSERT_EQ(album.entries.size(), 2u);
    EXPECT_EQ(album.entries[0].angle, 90);
    EXPECT_EQ(album.entries[1].angle, 180);
    EXPECT_EQ(album.items()[0].description, u"second");
    EXPECT_EQ(album.items()[1].description, u"second");
}

TEST(AlbumFile, MalformedFilesAreRejectedWithoutChange) {
    const std::string good = kHeader + bytes({4, 0}) + wideString(u"/p.jpg") + wideString(u"d;0") +
                             wideString(u"N") + wideString(u"A");
    struct Case {
        const char* name;
        std::string file;
    };
    // Each file fails at a different point: no header, no count, a truncated string, a count or a
    // long-form length larger than the bytes left, an 8-bit length past the end, a foreign header
    // followed by extra bytes, and a photo.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"header only", kHeader},
        {"ends inside a string", good.substr(0, good.size() - 1)},
        {"count larger than the file", kHeader + bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"length points past the end", kHeader + bytes({1, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0})},
        {"8-bit length past the end", kHeader + bytes({1, 0, 200, 'a'})},
        // Bytes after the strings are taken only behind the header every writer puts there.
        {"trailing bytes behind another header",
         bytes({0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}) + good.substr(kHeader.size() + 2) + "more"},
        // A JFIF photo's first bytes parse as a header announcing one string,
        // and its zeros as an empty 8-bit string: it must not load as an album.
        {"JPEG start", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0}) +
                           std::string(300, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "a.gal", c.file);
        // The album is prefilled, so each failed load can be seen to leave its entries, name and
        // item texts as they were.
        Album album = albumOf({{u"/kept.jpg", u"kept", 90}});
        album.albumName = u"kept name";
        EXPECT_FALSE(loadAlbum(dir / "a.gal", album));
        ASSERT_EQ(album.entries.size(), 1u);
        EXPECT_EQ(album.entries[0].path, u"/kept.jpg");
        EXPECT_EQ(album.albumName, u"kept name");
        EXPECT_EQ(album.description(u"/kept.jpg"), u"kept");
    }
    Album album;
    EXPECT_FALSE(loadAlbum("/nonexistent/a.gal", album));
}

// Runs `action` in a child process whose address space may grow by at most
// `extraBytes`; false when it fails, throws (std::bad_alloc) or dies.
bool runWithMemoryLimit(size_t extraBytes, const std::function<bool()>& action) {
    // The child reads its current virtual size and caps RLIMIT_AS at that plus extraBytes, so the
    // cap counts only what the action allocates.
    const pid_t child = ::fork();
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        size_t usedKiB = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmSize:")) usedKiB = std::stoul(line.substr(7));
        }
        const rlimit limit{usedKiB * 1024 + extraBytes, usedKiB * 1024 + extraBytes};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            // _exit skips atexit handlers and static destructors, gtest's included, so only the
            // exit code reports back: 0 for true, 1 for false, 2 for an exception.
            _exit(action() ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal is not WIFEXITED and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AlbumFile, BytesAfterTheLastStringAreIgnored) {
    const std::string good = kHeader + bytes({4, 0}) + wideString(u"/p.jpg") + wideString(u"d;90") +
                             wideString(u"N") + wideString(u"A");
    // A zero byte, text, a whole second album and 5000 0xFF bytes are all ignored after the fourth
    // string, because the file starts with kHeader.
    for (const std::string& tail : {bytes({0}), std::string("more"), good, std::string(5000, '\xFF')}) {
        SCOPED_TRACE(tail.size());
        TempDir dir;
        writeFile(dir / "a.gal", good + tail);
        Album album;
        const AlbumLoadReport report = loadAlbumReporting(dir / "a.gal", album);
        ASSERT_EQ(report.status, AlbumFileStatus::Loaded);
        ASSERT_EQ(album.entries.size(), 1u);
        EXPECT_EQ(album.entries[0].path, u"/p.jpg");
        EXPECT_EQ(album.entries[0].angle, 90);
        EXPECT_EQ(album.description(u"/p.jpg"), u"d");
        EXPECT_EQ(album.albumName, u"N");
        EXPECT_EQ(album.alias, u"A");
        EXPECT_EQ(album.carriedValue, 7);
    }
}

TEST(AlbumFile, AHugeFileIsNotReadWhole) {
    // "Open..." also lists all files: a movie picked by mistake must not be
    // read into memory whole; an album followed by gigabytes reads only the album.
    TempDir dir;
    writeFile(dir / "huge.gal", encodeAlbum(albumOf({{u"/a.jpg", u"a", 90}})));
    // The file grows to 2 GiB with sparse zeros. Reading it whole would break the 64 MiB cap, so
    // Loaded shows the loader read only as far as the album.
    std::filesystem::resize_file(dir / "huge.gal", size_t{2} << 30);  // 2 GB, the rest sparse zeros
    EXPECT_TRUE(runWithMemoryLimit(size_t{64} << 20, [&] {
        Album album;
        return loadAlbumReporting(dir / "huge.gal", album).status == AlbumFileStatus::Loaded &&
               album.entries.size() == 1;
    }));

    // A count of a billion strings that the file cannot hold: rejected, nothing reserved for it.
    writeFile(dir / "claims.gal", kHeader + bytes({0xFF, 0xFF, 0x00, 0xCA, 0x9A, 0x3B}) + wideString(u"x") +
                                      bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    // Reserving room for the claimed count would exceed the child's 64 MiB cap. Malformed returned
    // within it shows the claim is rejected without allocating for it.
    std::filesystem::resize_file(dir / "claims.gal", size_t{2} << 30);
    EXPECT_TRUE(runWithMemoryLimit(size_t{64} << 20, [&] {
        Album album;
        return loadAlbumReporting(dir / "claims.gal", album).status == AlbumFileStatus::Malformed;
    }));
}

TEST(AlbumFile, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    const Album small = albumOf({{u"/a.jpg", u"old", 0}});
    ASSERT_TRUE(saveAlbum(dir / "photo.gal", small));
    const std::string before = readFile(dir / "photo.gal");

    Album large = albumOf({{u"/b.jpg", std::u16string(5000, u'd'), 0}});
    // The file-size cap sits just above the old file, so writing the 5000-unit description fails.
    // The old bytes must still be on disk afterwards.
    EXPECT_FALSE(testing_support::runWithFileSizeLimit(before.size() + 10,
                                                       [&] { return saveAlbum(dir / "photo.gal", large); }));
    EXPECT_EQ(readFile(dir / "photo.gal"), before);
    EXPECT_FALSE(saveAlbum(dir / "no-such-folder" / "photo.gal", small));
}

TEST(SharedAlbum, SnapshotsAreCopies) {
    SharedAlbum shared;
    shared.update([](Album& album) { album.entries.push_back({u"/a.jpg", 0}); });
    // The copy taken here keeps its one entry after the next update clears the shared album.
    Album copy = shared.snapshot();
    shared.update([](Album& album) { album.entries.clear(); });
    EXPECT_EQ(copy.entries.size(), 1u);
    EXPECT_TRUE(shared.snapshot().entries.empty());
}

TEST(AlbumFile, LoadReportTellsWhatTheFileHeld) {
    testing_support::TempDir folder;
    Album saved = albumOf({{u"/a.jpg", u"d /a.jpg", 90}});
    saved.albumName = u"Name";
    saved.alias = u"al";
    ASSERT_TRUE(saveAlbum(folder / "full.gal", saved));
    // One string only: the album name, no alias.
    testing_support::writeFile(folder / "name-only.gal",
                               testing_support::bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0xFF,
                                                       0xFE, 0xFF, 1, 'N', 0}));
    // Five bytes cannot hold a header, so the report is Malformed with neither field found.
    testing_support::writeFile(folder / "short.gal", testing_support::bytes({0, 0, 0, 0, 0xFF}));

    struct Case {
        std::string file;
        AlbumFileStatus status;
        bool name, alias;
    };
    for (const Case& c : std::vector<Case>{{"full.gal", AlbumFileStatus::Loaded, true, true},
                                           {"name-only.gal", AlbumFileStatus::Loaded, true, false},
                                           {"short.gal", AlbumFileStatus::Malformed, false, false},
                                           {"missing.gal", AlbumFileStatus::CannotOpen, false, false}}) {
        SCOPED_TRACE(c.file);
        Album album;
        album.alias = u"kept";
        const AlbumLoadReport report = loadAlbumReporting(folder / c.file, album);
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.hasAlbumName, c.name);
        EXPECT_EQ(report.hasAlias, c.alias);
        // A file that gives no alias, including one that fails to load, leaves the album's alias
        // as it was.
        if (!c.alias) {
            EXPECT_EQ(album.alias, u"kept");
        }
    }
}

}  // namespace
