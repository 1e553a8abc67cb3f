/*
 * Checks fileSize, which gives a byte count or -1, and writeFileAtomically, which replaces a file
 * whole or leaves the previous one untouched. After each failed write the tests check that the old
 * content is still there and that no temporary file remains. They also check that the target keeps
 * the mode its owner set, unless FileMode::OwnerOnly asks for owner read and write only.
 */
#include "app/file_io.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

TEST(FileSize, SizeOrMinusOne) {
    TempDir dir;
    writeFile(dir / "f", "12345");
    EXPECT_EQ(fileSize(dir / "f"), 5);
    EXPECT_EQ(fileSize(dir / "missing"), -1);
    EXPECT_EQ(fileSize(dir.path()), -1);
}

TEST(WriteFileAtomically, FailureKeepsThePreviousFile) {
    TempDir dir;
    const auto target = dir / "data";
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    const std::string large(4096, 'x');
    // A 100-byte file-size limit makes the 4096-byte write fail partway, like a disk filling up
    // during a save.
    EXPECT_FALSE(testing_support::runWithFileSizeLimit(100, [&] { return writeFileAtomically(target, large); }));
    EXPECT_EQ(testing_support::readFile(target), "old");
    EXPECT_FALSE(writeFileAtomically(dir / "missing-folder" / "x", "new"));
    ASSERT_TRUE(writeFileAtomically(target, "new"));
    EXPECT_EQ(testing_support::readFile(target), "new");
    // Only "data" is left in the folder, so neither failure left a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST(WriteFileAtomically, KeepsAReadOnlyFileAndTheModeOfAWritableOne) {
    namespace fs = std::filesystem;
    TempDir dir;
    const auto target = dir / "data";
    ASSERT_TRUE(writeFileAtomically(target, "old"));

    // A file made read-only is not written (not even by root), as opening it for writing would refuse.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(writeFileAtomically(target, "new"));
    EXPECT_EQ(testing_support::readFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // A writable file keeps the permissions its owner gave it.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically(target, "new"));
    EXPECT_EQ(testing_support::readFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // The target was just set to rwxr--r--, so the mode checked next shows that OwnerOnly sets
    // owner read and write rather than keeping that mode.
    ASSERT_TRUE(writeFileAtomically(target, "again", FileMode::OwnerOnly));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
