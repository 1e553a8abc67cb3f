/*
 * Tests the gallery's text manifest and the packages built from it. formatManifest and
 * parseManifest must round-trip, and the parser must refuse each malformed variant. The second
 * test reads a real folder tree with readGalleryManifest before any package exists, writes that
 * package, and checks the recorded size and hash against the written file. It then builds a
 * contents package that holds the manifest plus only the requested contents.
 */
#include "publish/content_manifest.h"
#include "publish/gallery_manifest.h"
#include "publish/package_digest.h"
#include "publish/sha256.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

// Sixty-four lower-case hex digits, the form a SHA-256 digest takes, so in each refused case below
// the hash is well formed and the parse fails only on the flaw the case names.
const std::string kHash(64, 'a');

TEST(ContentManifest, RoundTripsAndRefusesEverythingButItsExactForm) {
    core::ContentManifest manifest;
    // Entries are given as name, folder flag, size and hash. The folder carries no hash, and the
    // file name holds non-ASCII bytes that must pass through unchanged.
    manifest.entries = {{"p\\", true, 0, {}},
                        {"p\\01 \xE9t\xE9.jpg", false, 3, core::sha256Hex("abc")},
                        {"index.html", false, 0, core::sha256Hex("")}};
    const std::string text = core::formatManifest(manifest);
    // The expected text shows the format: a version line, then one line per entry in the given
    // order. A folder is written as D and its name, a file as F, hash, decimal size and name, and
    // every line ends in a bare line feed.
    EXPECT_EQ(text, "PICTAVO-MANIFEST 1\nD p\\\nF " + core::sha256Hex("abc") + " 3 p\\01 \xE9t\xE9.jpg\nF " +
                        core::sha256Hex("") + " 0 index.html\n");
    const core::ManifestParse parsed = core::parseManifest(text);
    ASSERT_TRUE(parsed.manifest) << parsed.problem;
    EXPECT_EQ(parsed.manifest->entries, manifest.entries);
    // Only file sizes are summed: 0 for the folder, then 3 and 0 for the files, giving 3.
    EXPECT_EQ(core::manifestFileBytes(manifest), 3u);
    EXPECT_TRUE(core::parseManifest("PICTAVO-MANIFEST 1\n").manifest) << "an empty gallery has an empty manifest";

    const std::string head = "PICTAVO-MANIFEST 1\n";
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"no first line", "D p\\\n"},
        {"another version", "PICTAVO-MANIFEST 2\n"},
        {"no final line end", head + "D p\\"},
        {"unknown line", head + "X p\\\n"},
        {"folder without backslash", head + "D p\n"},
        {"file ending with backslash", head + "F " + kHash + " 1 p\\\n"},
        {"upper-case hash", head + "F " + std::string(64, 'A') + " 1 a\n"},
        {"short hash", head + "F " + kHash.substr(1) + " 1 a\n"},
        {"leading zero", head + "F " + kHash + " 01 a\n"},
        {"signed size", head + "F " + kHash + " -1 a\n"},
        {"folder mark as size", head + "F " + kHash + " 4294967295 a\n"},
        {"no name", head + "F " + kHash + " 1 \n"},
        {"missing size", head + "F " + kHash + "\n"},
        {"control character", head + "F " + kHash + " 1 a\tb\n"},
        {"carriage return", head + "D p\\\r\n"},
        {"the same name twice", head + "F " + kHash + " 1 a\nF " + kHash + " 2 a\n"},
        {"a file and a folder of one name", head + "F " + kHash + " 1 a\nD a\\\n"},
        {"empty line", head + "\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const core::ManifestParse result = core::parseManifest(c.text);
        EXPECT_FALSE(result.manifest);
        EXPECT_FALSE(result.problem.empty());
    }
    core::ManifestLimits limits;
    limits.maxEntries = 1;
    EXPECT_FALSE(core::parseManifest(head + "D a\\\nD b\\\n", limits).manifest);
    limits = {};
    limits.maxNameBytes = 3;
    EXPECT_FALSE(core::parseManifest(head + "D abcd\\\n", limits).manifest);
}

// The manifest's package size and hash are those of the package the writer makes.
TEST(GalleryManifest, DescribesThePackageTheWriterMakes) {
    testing_support::TempDir root;
    const fs::path gallery = root.path() / "ToWeb";
    fs::create_directories(gallery / "p" / "deep");
    writeFile(gallery / "index.html", "<html>x</html>");
    writeFile(gallery / "p" / "01.jpg", std::string(300000, 'j'));
    writeFile(gallery / "p" / "deep" / "same.jpg", std::string(300000, 'j'));
    writeFile(gallery / "empty.txt", "");
    const core::StopFlag noStop{false};
    const auto described = core::readGalleryManifest(gallery, noStop);
    ASSERT_TRUE(described);
    const fs::path package = root.path() / "ToWeb.pkg";
    const core::PackageReport report = core::writeManifestPackage(gallery, *described, package, noStop);
    EXPECT_TRUE(report.written && report.leftOut.empty());
    // The manifest was read before the package existed, so its size and hash must match the tree
    // exactly as writeManifestPackage later lays it out.
    EXPECT_EQ(described->packageSize, static_cast<int64_t>(fs::file_size(package)));
    EXPECT_EQ(described->packageSha256, core::packageSha256(package, noStop));
    // Six entries: index.html, empty.txt, the two files of 300000 j bytes and the folders p and
    // p\deep. Because the two j files are identical, only three distinct contents remain.
    EXPECT_EQ(described->manifest.entries.size(), 6u);
    EXPECT_EQ(core::manifestContents(described->manifest).size(), 3u) << "two files of one content are one content";
    const core::ManifestParse parsed = core::parseManifest(core::formatManifest(described->manifest));
    ASSERT_TRUE(parsed.manifest);

    // A contents package: the manifest first, then each wanted content once.
    const core::ContentKey picture{core::sha256Hex(std::string(300000, 'j')), 300000};
    ASSERT_TRUE(core::writeContentsPackage(gallery, *described, {picture}, package, noStop));
    const std::string bytes = readFile(package);
    const std::string manifestText = core::formatManifest(described->manifest);
    // The first record is a 4-byte little-endian name length of 9 and the name :manifest, with its
    // size at bytes 13 to 16, so the manifest text begins at byte 17.
    EXPECT_EQ(bytes.substr(0, 13), std::string("\x09\0\0\0:manifest", 13));
    EXPECT_EQ(bytes.substr(17, manifestText.size()), manifestText);
    // What is left after the manifest record, the two 4-byte fields and the 300000 data bytes is
    // the name of the single content record.
    const size_t nameLength = bytes.size() - (17 + manifestText.size() + 8 + 300000);
    EXPECT_TRUE(nameLength == std::string("p\\01.jpg").size() || nameLength == std::string("p\\deep\\same.jpg").size())
        << "one record of the content, under the name of a file that has it";
    // A content no file of the gallery has: the answer was not about this gallery.
    EXPECT_FALSE(core::writeContentsPackage(gallery, *described, {{kHash, 1}}, package, noStop));

    const core::StopFlag stopped{true};
    // A stop flag that is already set makes readGalleryManifest return nothing.
    EXPECT_FALSE(core::readGalleryManifest(gallery, stopped));
}

}  // namespace
