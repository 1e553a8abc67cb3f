/*
 * Exercises the gallery file helpers: writing text as raw UTF-16LE, creating and testing folders,
 * copying a source tree into a target, and preparing a fresh gallery folder with its three picture
 * subfolders. Every test builds its paths under its own TempDir.
 */
#include "gallery/gallery_files.h"

#include "gallery/gallery_folder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

TEST(WriteTextFile, WritesTheCodeUnitsAsUtf16LeAndNothingElse) {
    TempDir dir;
    ASSERT_TRUE(writeTextFile(u"\uFEFFa\u00e9\u20ac", dir / "t.js"));
    // Each UTF-16 unit is written low byte first: U+FEFF becomes FF FE, U+00E9 becomes E9 00 and
    // U+20AC becomes AC 20, and no byte order mark is added beyond the one already in the text.
    EXPECT_EQ(readFile(dir / "t.js"), testing_support::bytes({0xFF, 0xFE, 'a', 0, 0xE9, 0, 0xAC, 0x20}));
    // Writing empty text over an existing file truncates it to zero bytes.
    ASSERT_TRUE(writeTextFile(u"", dir / "t.js"));
    EXPECT_EQ(fs::file_size(dir / "t.js"), 0u);
    // A missing parent folder makes the write fail; it is not created on demand.
    EXPECT_FALSE(writeTextFile(u"x", dir / "missing" / "t.js"));
}

TEST(MakeDirs, CreatesMissingParentsAndReportsAnExistingFolderAsFalse) {
    TempDir dir;
    EXPECT_TRUE(makeDirs(dir / "a" / "b" / "c"));
    EXPECT_TRUE(dirExists(dir / "a" / "b" / "c"));
    // makeDirs returns true only when it created something, so a second call on the same path
    // reports false.
    EXPECT_FALSE(makeDirs(dir / "a" / "b" / "c"));
    EXPECT_TRUE(makeDirs((dir / "x" / "y").string() + "/"));  // a trailing separator names the same folder
    EXPECT_TRUE(dirExists(dir / "x" / "y"));
    writeFile(dir / "file", "x");
    // A regular file inside the path makes creation fail.
    EXPECT_FALSE(makeDirs(dir / "file" / "sub"));
    EXPECT_FALSE(dirExists(dir / "file"));
    EXPECT_FALSE(dirExists(dir / "nothing"));
    EXPECT_FALSE(dirExists(""));

    const fs::path before = fs::current_path();
    // The working folder is switched so that a relative path resolves under dir, then restored
    // before the check.
    fs::current_path(dir.path());
    EXPECT_TRUE(makeDirs("rel/one"));
    fs::current_path(before);
    EXPECT_TRUE(dirExists(dir / "rel" / "one"));
}

TEST(CopyFolder, CopiesTheTreeAndFollowsLinksToFilesOnly) {
    TempDir dir;
    const fs::path source = dir / "src";
    fs::create_directories(source / "img" / "deep");
    writeFile(source / "style.css", "css");
    writeFile(source / "img" / "deep" / "x.png", "png");
    writeFile(dir / "outside.txt", "outside");
    fs::create_directories(dir / "outside-folder");
    writeFile(dir / "outside-folder" / "secret", "s");
    fs::create_symlink(dir / "outside.txt", source / "linked.txt");
    // One link of each kind is set up: to a file, to a folder outside the source, back to the
    // source as a loop, and to nothing.
    fs::create_directory_symlink(dir / "outside-folder", source / "linked-folder");
    fs::create_directory_symlink(source, source / "img" / "loop");
    fs::create_symlink(dir / "gone", source / "dangling");

    const fs::path target = dir / "gallery" / "a";
    fs::create_directories(target);
    writeFile(target / "style.css", "old");
    // The style.css already in the target is overwritten by the source's copy.
    ASSERT_TRUE(copyFolder(source, target));
    EXPECT_EQ(readFile(target / "style.css"), "css");
    EXPECT_EQ(readFile(target / "img" / "deep" / "x.png"), "png");
    EXPECT_EQ(readFile(target / "linked.txt"), "outside");
    // A file link is copied as a real file holding its target's content, while the folder links,
    // the loop and the dangling link leave nothing.
    EXPECT_FALSE(fs::is_symlink(target / "linked.txt"));
    EXPECT_FALSE(fs::exists(target / "linked-folder"));
    EXPECT_FALSE(fs::exists(target / "img" / "loop"));
    EXPECT_FALSE(fs::exists(target / "dangling"));

    EXPECT_FALSE(copyFolder(dir / "no-such", dir / "empty-a"));
    EXPECT_TRUE(dirExists(dir / "empty-a"));  // the target is made before the source is listed
}

TEST(CopyFolder, SkipsFilesItCannotRead) {
    TempDir dir;
    fs::create_directories(dir / "src");
    writeFile(dir / "src" / "locked", "x");
    writeFile(dir / "src" / "open", "y");
    // The copy runs as a user who may read "open" and write the target, but not read "locked".
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "src" / "open", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "src" / "locked", fs::perms::none);
    // The copy still reports success when one source file cannot be read; that file is only left
    // out.
    EXPECT_TRUE(testing_support::runAsUnprivilegedUser([&] { return copyFolder(dir / "src", dir / "dst"); }));
    EXPECT_FALSE(fs::exists(dir / "dst" / "locked"));
    EXPECT_EQ(readFile(dir / "dst" / "open"), "y");
}

TEST(GalleryFolder, MovesAnExistingToWebAsideAndCreatesThePictureFolders) {
    TempDir dir;
    fs::create_directories(dir / "ToWeb");
    writeFile(dir / "ToWeb" / "old.txt", "old");
    fs::create_directories(dir / "ToWeb1");
    const auto gallery = prepareGalleryFolder(dir.path());
    ASSERT_TRUE(gallery);
    EXPECT_EQ(*gallery, dir / "ToWeb");
    // ToWeb is moved aside, and since ToWeb1 is already taken the old contents land in ToWeb11.
    EXPECT_EQ(readFile(dir / "ToWeb11" / "old.txt"), "old");
    for (const char* sub : {"p", "w", "f"}) EXPECT_TRUE(dirExists(dir / "ToWeb" / sub)) << sub;
    EXPECT_TRUE(fs::is_empty(dir / "ToWeb" / "p"));
    // The new gallery holds exactly the three folders p, w and f.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ToWeb"), fs::directory_iterator()), 3);

    writeFile(dir / "file", "x");
    // A path that names a file yields no gallery.
    EXPECT_FALSE(prepareGalleryFolder(dir / "file"));
}

}  // namespace
