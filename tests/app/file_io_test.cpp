// File helpers: only regular files are read, saves say why they failed, and
// temporary files left by a killed save are cleaned up, only ours and only old.
#include "app/file_io.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

// The names all look like pictures, so the answer rests on what each name really is. The cases are
// a plain file, a link to it, a named pipe, a link to a character device, a folder and a missing
// name. Opening a pipe for reading normally blocks until a writer appears, so this test would hang
// if any helper opened one that way.
TEST(RegularFiles, PipesDevicesAndFoldersAreRefusedWithoutBlocking) {
    TempDir folder;
    testing_support::writeFile(folder / "photo.jpg", "abc");
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", folder / "zero.jpg");
    fs::create_symlink(folder / "photo.jpg", folder / "link.jpg");
    fs::create_directory(folder / "folder.jpg");
    struct Case {
        const char* name;
        bool regular;
    };
    for (const Case& c : std::vector<Case>{{"photo.jpg", true},
                                          {"link.jpg", true},
                                          {"pipe.jpg", false},
                                          {"zero.jpg", false},
                                          {"folder.jpg", false},
                                          {"missing.jpg", false}}) {
        SCOPED_TRACE(c.name);
        // All three helpers must give the same answer for each case. A link is therefore judged by
        // what it points at: the link to photo.jpg passes and the link to /dev/zero does not.
        EXPECT_EQ(core::isRegularFile(folder / c.name), c.regular);
        EXPECT_EQ(core::openRegularFile(folder / c.name).valid(), c.regular);
        EXPECT_EQ(core::readFileBytes(folder / c.name).has_value(), c.regular);
    }
    EXPECT_EQ(core::readFileBytes(folder / "link.jpg"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // A pipe reports size 0, not the -1 that a missing file or a folder gets, and no writer ever
    // opens it.
    EXPECT_EQ(core::fileSize(folder / "pipe.jpg"), 0);  // measured without waiting for a writer
}

// A read-only target maps to NotPermitted. A missing parent folder and a target that is itself a
// folder both map to Other.
TEST(AtomicWrite, SaysWhyItFailed) {
    TempDir folder;
    testing_support::writeFile(folder / "locked.gal", "old");
    ASSERT_EQ(::chmod((folder / "locked.gal").c_str(), 0444), 0);
    fs::create_directory(folder / "folder.gal");
    EXPECT_EQ(core::writeFileAtomicallyReporting(folder / "new.gal", "x"), core::WriteFailure::None);
    EXPECT_EQ(core::writeFileAtomicallyReporting(folder / "locked.gal", "x"), core::WriteFailure::NotPermitted);
    EXPECT_EQ(core::writeFileAtomicallyReporting(folder / "missing" / "a.gal", "x"), core::WriteFailure::Other);
    EXPECT_EQ(core::writeFileAtomicallyReporting(folder / "folder.gal", "x"), core::WriteFailure::Other);
    EXPECT_EQ(testing_support::readFile(folder / "locked.gal"), "old");
    // Nothing but the targets is left behind.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++count;
    // The three entries are new.gal, locked.gal and folder.gal, so neither the successful write
    // nor the failed ones left a temporary file behind.
    EXPECT_EQ(count, 3u);
}

// A name is removed only when it is a regular file, it was last written before the start time, and
// it is a listed target name, a dot, a sixteen-character lowercase hex part and ".tmp". An
// uppercase part, a short part, an extra suffix or another base name keeps it.
TEST(StaleTemporaryFiles, OnlyOursAndOnlyOlderThanTheStartAreRemoved) {
    TempDir folder;
    const auto start = fs::file_time_type::clock::now();
    const auto old = start - std::chrono::hours(1);
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"photo.gal.0123456789abcdef.tmp", true, true},
        {"options.cfg.fedcba9876543210.tmp", true, true},
        {"photo.gal.0123456789abcdef.tmp.keep", true, false},
        {"photo.gal.0123456789ABCDEF.tmp", true, false},  // not a name we make
        {"photo.gal.0123456789abcde.tmp", true, false},    // one digit short
        {"other.gal.0123456789abcdef.tmp", true, false},
        {"photo.gal.tmp", true, false},
        {"photo.gal", true, false},
        {"photo.gal.1111111111111111.tmp", false, false},  // a save running right now
    };
    for (const Case& c : cases) {
        testing_support::writeFile(folder / c.name, "x");
        // "Old" files are dated an hour before the start. The others are dated five seconds after
        // it, like a save begun by the process that is starting now.
        fs::last_write_time(folder / c.name, c.old ? old : start + std::chrono::seconds(5));
    }
    // A link with our name is not a file of ours; neither is a folder.
    fs::create_symlink(folder / "photo.gal", folder / "photo.gal.2222222222222222.tmp");
    fs::create_directory(folder / "photo.gal.3333333333333333.tmp");

    // Only the first two cases meet every rule, hence 2. The matching link and folder are not
    // counted and stay in place.
    EXPECT_EQ(core::removeStaleTemporaryFiles(folder.path(), {"photo.gal", "options.cfg"}, start), 2);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / "photo.gal.2222222222222222.tmp"));
    EXPECT_TRUE(fs::is_directory(folder / "photo.gal.3333333333333333.tmp"));
}

}  // namespace
