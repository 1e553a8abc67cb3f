/*
 * Tests writePackage, which flattens a gallery folder into one file of records, together with its
 * helpers packageSizeOf and packagePathFor. Each record is a 32-bit little-endian name length and
 * the name with backslash separators. That is followed either by a 32-bit size and the data, or by
 * 0xFFFFFFFF marking a folder, as the builders below lay out. The tests compare whole packages
 * byte for byte or parse them with readPackage. They also check left-out entries and their
 * reasons, a stopped packing, and a write cut short by a file size limit.
 */
#include "package_reader.h"
#include "publish/package_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using publish_test::PackageRecord;
using publish_test::readPackage;
using testing_support::TempDir;
using testing_support::readFile;
using testing_support::writeFile;

// Lowest byte first, so u32(9) is 09 00 00 00.
std::string u32(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

std::string fileRecord(const std::string& name, const std::string& data) {
    return u32(static_cast<uint32_t>(name.size())) + name + u32(static_cast<uint32_t>(data.size())) + data;
}

std::string folderRecord(const std::string& name) {
    return u32(static_cast<uint32_t>(name.size())) + name + u32(0xFFFFFFFF);
}

// The pattern repeats every 251 bytes, a period that no power-of-two buffer size is a multiple of,
// so a block copied to the wrong place compares unequal.
std::string patterned(size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) % 251);
    return data;
}

// The names of a folder's entries in the order the system lists them.
std::vector<std::string> listingOrder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(PackageFile, GalleryWithPageAndPictureGivesExactRecords) {
    TempDir root;
    const fs::path gallery = root / "ToWeb";
    fs::create_directories(gallery / "p");
    writeFile(gallery / "index.html", "0123456789");
    writeFile(gallery / "p" / "x.jpg", "abc");

    const fs::path package = root / "ToWeb.pkg";
    // The trailing separator on the gallery path must not change the record names, which start
    // below the gallery.
    const core::PackageReport report = core::writePackage(gallery / "", package);
    EXPECT_TRUE(report.leftOut.empty());

    std::string expected;
    // Top-level records follow the directory listing order, so the expected bytes are built in
    // that order. The folder p is its own record ending in a backslash, right before the file
    // inside it.
    for (const std::string& name : listingOrder(gallery)) {
        if (name == "index.html") expected += fileRecord("index.html", "0123456789");
        if (name == "p") expected += folderRecord("p\\") + fileRecord("p\\x.jpg", "abc");
    }
    EXPECT_EQ(readFile(package), expected);
}

TEST(PackageFile, OddTreeReadsBackCompletelyInPreOrder) {
    TempDir root;
    const fs::path gallery = root / "ToWeb";
    fs::create_directories(gallery / "a" / "b" / "c");
    fs::create_directories(gallery / "empty");
    fs::create_directories(gallery / "p");
    std::map<std::string, std::string> files = {
        {"index.html", patterned(47, 1)},
        {"a/b/c/deep.bin", patterned(65536 + 3, 2)},  // crosses the copy buffer
        {"a/b/zero", ""},
        {"a/.hidden", patterned(4097, 3)},
        {"p/caf\xC3\xA9.jpg", patterned(33, 4)},       // UTF-8 é on disk
        {"p/\xE6\x97\xA5.jpg", patterned(5, 5)},       // a character Windows-1252 cannot hold
    };
    for (const auto& [name, data] : files) writeFile(gallery / name, data);

    const fs::path package = root / "ToWeb.pkg";
    EXPECT_TRUE(core::writePackage(gallery, package).leftOut.empty());
    // packageSizeOf gives the exact package length from the tree alone.
    EXPECT_EQ(core::packageSizeOf(gallery), static_cast<int64_t>(fs::file_size(package))) << "measured before packing";
    const auto records = readPackage(readFile(package));
    ASSERT_TRUE(records) << "the package does not end on a record boundary";

    std::map<std::string, std::string> expectedFiles = {
        {"index.html", files["index.html"]},
        {"a\\b\\c\\deep.bin", files["a/b/c/deep.bin"]},
        {"a\\b\\zero", ""},
        {"a\\.hidden", files["a/.hidden"]},
        {"p\\caf\xE9.jpg", files["p/caf\xC3\xA9.jpg"]},
        {"p\\?.jpg", files["p/\xE6\x97\xA5.jpg"]},
    };
    const std::set<std::string> expectedFolders = {"a\\", "a\\b\\", "a\\b\\c\\", "empty\\", "p\\"};

    std::map<std::string, std::string> gotFiles;
    std::set<std::string> gotFolders;
    for (const PackageRecord& record : *records) {
        SCOPED_TRACE(record.name);
        // Every containing folder was recorded before the entry.
        const std::string withoutSlash = record.isFolder ? record.name.substr(0, record.name.size() - 1) : record.name;
        const size_t lastSeparator = withoutSlash.rfind('\\');
        if (lastSeparator != std::string::npos) {
            EXPECT_TRUE(gotFolders.contains(withoutSlash.substr(0, lastSeparator + 1)));
        }
        // The trailing backslash and the folder flag must agree. insert and emplace fail on a
        // duplicate name, so each entry must appear once.
        EXPECT_EQ(record.isFolder, record.name.back() == '\\');
        if (record.isFolder) {
            EXPECT_TRUE(gotFolders.insert(record.name).second);
        } else {
            EXPECT_TRUE(gotFiles.emplace(record.name, record.data).second);
        }
    }
    EXPECT_EQ(gotFiles, expectedFiles);
    EXPECT_EQ(gotFolders, expectedFolders);
}

TEST(PackageFile, EmptyGalleryGivesNoRecordsAndEmptyPackageIsAppendedTo) {
    TempDir root;
    fs::create_directories(root / "empty");
    core::writePackage(root / "empty", root / "empty.pkg");
    // An empty gallery leaves either no package file or an empty one.
    EXPECT_LE(static_cast<int64_t>(fs::exists(root / "empty.pkg") ? fs::file_size(root / "empty.pkg") : 0), 0);

    fs::create_directories(root / "g" / "sub");
    writeFile(root / "g" / "sub" / "f", "data");
    core::writePackage(root / "g", root / "fresh.pkg");
    writeFile(root / "left.pkg", "");
    // Packing into an existing empty file gives the same bytes as packing into a new one.
    core::writePackage(root / "g", root / "left.pkg");
    EXPECT_EQ(readFile(root / "left.pkg"), readFile(root / "fresh.pkg"));
    EXPECT_EQ(readFile(root / "fresh.pkg"), folderRecord("sub\\") + fileRecord("sub\\f", "data"));

    const core::StopFlag stop{true};
    core::writePackage(root / "g", root / "stopped.pkg", &stop);
    EXPECT_FALSE(fs::exists(root / "stopped.pkg")) << "a stopped packing starts no record";
}

TEST(PackageFile, EntriesThatCannotBePackedAreLeftOutAndReported) {
    TempDir root;
    const fs::path gallery = root / "g";
    fs::create_directories(gallery / "a");
    writeFile(gallery / "a" / "kept.txt", "kept");
    // Sparse files cost no disk space: the size alone must refuse them.
    for (const auto& [name, size] : {std::pair{"mark", uint64_t{0xFFFFFFFF}}, {"huge", uint64_t{1} << 32}}) {
        writeFile(gallery / name, "");
        fs::resize_file(gallery / name, size);
    }
    ASSERT_EQ(::mkfifo((gallery / "pipe").c_str(), 0644), 0);
    // A link to the parent folder would lead back into the gallery, so it is left out as a loop
    // under the name a\loop\. The link to a file is followed and packed with that file's data.
    fs::create_directory_symlink("..", gallery / "a" / "loop");
    fs::create_symlink(gallery / "a" / "kept.txt", gallery / "linked.txt");
    fs::create_symlink(root / "missing", gallery / "dangling");
    // A backslash inside a file name would read back as a separator, so such a name is left out.
    writeFile(gallery / "back\\slash", "x");

    const fs::path package = root / "g.pkg";
    const core::PackageReport report = core::writePackage(gallery, package);
    EXPECT_EQ(core::packageSizeOf(gallery), static_cast<int64_t>(fs::file_size(package)))
        << "left-out entries count nothing";

    std::map<std::u16string, core::LeftOutReason> leftOut;
    // Left-out names are UTF-16 and use the package's backslash form.
    for (const auto& entry : report.leftOut) leftOut[entry.name] = entry.reason;
    const std::map<std::u16string, core::LeftOutReason> expected = {
        {u"mark", core::LeftOutReason::TooLarge},        {u"huge", core::LeftOutReason::TooLarge},
        {u"pipe", core::LeftOutReason::NotRegular},      {u"a\\loop\\", core::LeftOutReason::LinkLoop},
        {u"dangling", core::LeftOutReason::Unreadable},  {u"back\\slash", core::LeftOutReason::BackslashName},
    };
    EXPECT_EQ(leftOut, expected);

    const auto records = readPackage(readFile(package));
    ASSERT_TRUE(records);
    std::map<std::string, std::string> got;
    for (const auto& record : *records) got[record.name] = record.data;
    const std::map<std::string, std::string> wanted = {{"a\\", ""}, {"a\\kept.txt", "kept"}, {"linked.txt", "kept"}};
    EXPECT_EQ(got, wanted);
}

TEST(PackageFile, FullDiskLeavesPackageOnRecordBoundary) {
    TempDir root;
    const fs::path gallery = root / "g";
    fs::create_directories(gallery);
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::string(1, 'f') + std::to_string(i);
        writeFile(gallery / name, patterned(3000, i));
    }
    const fs::path package = root / "g.pkg";

    // The limit makes writes past 10000 bytes fail, and the packing must report WriteFailed as its
    // first left-out entry.
    const bool reportedWriteFailure = testing_support::runWithFileSizeLimit(10000, [&] {
        const core::PackageReport report = core::writePackage(gallery, package);
        return !report.leftOut.empty() && report.leftOut.front().reason == core::LeftOutReason::WriteFailed;
    });
    EXPECT_TRUE(reportedWriteFailure);
    const std::string bytes = readFile(package);
    EXPECT_LE(bytes.size(), 10000u);
    const auto records = readPackage(bytes);
    ASSERT_TRUE(records) << "a cut record was left in the package";
    // Each record is 4 + 2 + 4 + 3000 bytes for a name like f0, so three fit under 10000 and a
    // fourth would pass it. No part of the fourth record may remain in the file.
    EXPECT_EQ(records->size(), 3u);  // three 3014-byte records fit under the limit
}

TEST(PackageFile, PackagePathSitsBesideTheGalleryFolder) {
    // The package path is the gallery folder's name plus .pkg in its parent, with trailing
    // separators, . and .. resolved first.
    EXPECT_EQ(core::packagePathFor("/out/ToWeb/"), fs::path("/out/ToWeb.pkg"));
    EXPECT_EQ(core::packagePathFor("/out/ToWeb"), fs::path("/out/ToWeb.pkg"));
    EXPECT_EQ(core::packagePathFor("/out/ToWeb//"), fs::path("/out/ToWeb.pkg"));
    // However the folder is spelled, the package never lands inside it.
    EXPECT_EQ(core::packagePathFor("/out/ToWeb/."), fs::path("/out/ToWeb.pkg"));
    EXPECT_EQ(core::packagePathFor("/out/ToWeb/p/.."), fs::path("/out/ToWeb.pkg"));
    const fs::path here = fs::current_path();
    // A relative . is made absolute from the current folder, so the package sits beside that
    // folder in its parent.
    EXPECT_EQ(core::packagePathFor("."), here.parent_path() / (here.filename().string() + ".pkg"));
}

}  // namespace
