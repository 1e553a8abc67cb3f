/*
 * Tests the package check, which reads a package's records and gives back a list of entries or a
 * problem, and the unpacking that follows it. A package is a run of records, each a little-endian
 * 32-bit name length, the name with backslash separators, and a 32-bit size followed by that many
 * data bytes; a size of 0xFFFFFFFF marks a folder and has no data. Refused packages, well-formed
 * odd ones and randomly damaged ones are all checked.
 */
#include "package_records.h"
#include "publish/package_file.h"
#include "server/package_check.h"
#include "server/package_unpack.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace fs = std::filesystem;
using server_test::fileRecord;
using server_test::folderRecord;
using server_test::uint32le;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Six entries: the folders p, p/deep and empty, and the files index.html, 01.jpg and the empty
// café.txt.
TEST(PackageCheck, ASoundPackageListsEveryEntryAndUnpacksToTheSameTree) {
    TempDir root;
    const fs::path gallery = root / "ToWeb";
    fs::create_directories(gallery / "p" / "deep");
    fs::create_directories(gallery / "empty");
    writeFile(gallery / "index.html", "<html>");
    writeFile(gallery / "p" / "01.jpg", std::string(70001, 'j'));
    // An empty file with a UTF-8 name, so that zero-length data and non-ASCII names both survive
    // the round trip.
    writeFile(gallery / "p" / "deep" / "caf\xC3\xA9.txt", "");
    core::writePackage(gallery, root / "g.pkg");

    const server::PackageCheck check = server::checkPackageFile(root / "g.pkg");
    ASSERT_TRUE(check.sound()) << check.problem;
    EXPECT_EQ(check.entries.size(), 6u);
    // Checking the file and checking its bytes in memory must agree on a package written by the
    // real writer.
    const server::PackageCheck fromBytes = server::checkPackageBytes(readFile(root / "g.pkg"));
    ASSERT_TRUE(fromBytes.sound());

    std::string error;
    fs::create_directories(root / "out");
    ASSERT_TRUE(server::unpackPackage(root / "g.pkg", check, root / "out", error)) << error;
    // Walking the source tree makes every folder, including the empty one, and every file's bytes
    // count against the unpacked copy.
    for (const auto& entry : fs::recursive_directory_iterator(gallery)) {
        const fs::path copy = root / "out" / fs::relative(entry.path(), gallery);
        SCOPED_TRACE(copy.string());
        ASSERT_EQ(fs::is_directory(copy), entry.is_directory());
        if (!entry.is_directory()) {
            EXPECT_EQ(readFile(copy), readFile(entry.path()));
        }
    }
    EXPECT_TRUE(fs::exists(root / "out" / "p" / "deep" / "caf\xC3\xA9.txt"));
}

TEST(PackageCheck, RefusesUnsafeNamesAndBrokenRecords) {
    const std::string good = fileRecord("index.html", "x");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"parent folder", good + fileRecord("..\\evil", "x")},
        {"parent inside", fileRecord("a\\..\\..\\evil", "x")},
        {"absolute path", fileRecord("/etc/x", "x")},
        {"slash inside", fileRecord("a/b", "x")},
        {"root", fileRecord("\\x", "x")},
        {"drive", fileRecord("C:\\x", "x")},
        {"stream", fileRecord("x:y", "x")},
        {"NUL in a name", fileRecord(std::string("a\0b", 3), "x")},
        {"control character", fileRecord("a\x01", "x")},
        {"unassigned Windows-1252 byte", fileRecord("a\x81", "x")},
        {"empty component", fileRecord("a\\\\b", "x")},
        {"dot component", fileRecord(".\\x", "x")},
        {"device name", fileRecord("nul.txt", "x")},
        {"device folder", folderRecord("COM1\\")},
        {"trailing dot", fileRecord("x.", "x")},
        {"Windows wildcard", fileRecord("x*", "x")},
        {"size past the end", uint32le(1) + "x" + uint32le(100) + "short"},
        {"huge size", uint32le(1) + "x" + uint32le(0xFFFFFFFE)},
        {"name past the end", uint32le(50) + "x"},
        {"cut in the length", std::string("\x01\x00", 2)},
        {"cut before the size", uint32le(1) + "x" + "\x01"},
        {"no name", uint32le(0) + uint32le(0)},
        {"folder mark on a file name", uint32le(1) + "p" + uint32le(0xFFFFFFFF)},
        {"folder name with a file size", fileRecord("p\\", "")},
        {"the same name twice", good + good},
        {"a file used as a folder", good + fileRecord("index.html\\x", "y")},
        {"a folder named like a file", good + folderRecord("index.html\\")},
        {"empty package", ""},
        {"name too long", fileRecord(std::string(300, 'a'), "x")},
    };
    // A refused package must come back with no entries at all, so that nothing can be unpacked
    // from a partial list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const server::PackageCheck check = server::checkPackageBytes(c.bytes);
        EXPECT_FALSE(check.sound());
        EXPECT_TRUE(check.entries.empty());
    }
}

TEST(PackageCheck, AcceptsWhatGalleriesHold) {
    const std::string bytes = folderRecord("a\\") + folderRecord("a\\b\\") + fileRecord("a\\b\\c d.jpg", "123") +
                              fileRecord("file without folder record\\x.js", "") + fileRecord(".hidden", "h") +
                              fileRecord("caf\xE9 \x80.txt", "e");
    const server::PackageCheck check = server::checkPackageBytes(bytes);
    ASSERT_TRUE(check.sound()) << check.problem;
    ASSERT_EQ(check.entries.size(), 6u);
    EXPECT_EQ(check.entries[2].path, "a/b/c d.jpg");
    EXPECT_EQ(check.entries[2].size, 3u);
    // The data offset is counted from the start of the bytes: 10 for the first folder record, 12
    // for the second, then 4 + 11 + 4 for this record's head, giving 41.
    EXPECT_EQ(bytes.substr(check.entries[2].dataOffset, 3), "123");
    // Names are read as Windows-1252 and listed as UTF-8, so 0xE9 becomes é and 0x80 becomes the
    // euro sign.
    EXPECT_EQ(check.entries[5].path, "caf\xC3\xA9 \xE2\x82\xAC.txt");
}

TEST(PackageCheck, DamagedPackagesNeverCrashTheCheck) {
    const std::string sound = folderRecord("p\\") + fileRecord("p\\01.jpg", std::string(40, 'j')) +
                              fileRecord("index.html", "<html></html>");
    // A fixed seed makes any failing round repeatable.
    std::mt19937 random(15);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = sound;
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        // Every seventh round also cuts the bytes short, which can leave anything from nothing to
        // one byte less than the whole.
        if (round % 7 == 0) bytes.resize(random() % bytes.size());
        const server::PackageCheck check = server::checkPackageBytes(bytes);
        uint64_t end = 0;
        // The check need not refuse damaged bytes, but each entry it lists must have all its data
        // inside them.
        for (const auto& entry : check.entries) end = std::max<uint64_t>(end, entry.dataOffset + entry.size);
        ASSERT_LE(end, bytes.size());
    }
}

}  // namespace
