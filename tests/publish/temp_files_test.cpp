/*
 * Tests the clean-up helpers used around publishing. deleteTree must remove a gallery full of
 * read-only, hidden and locked entries, remove links as links without touching what they point to,
 * and do nothing for a missing or empty path. pathKind, resetAttributes and withTrailingSeparator
 * are checked case by case, and removeTemporaryFiles must remove a gallery with the package beside
 * it, but only a package that has content. The tests that depend on permissions go through
 * runAsOwnerOf, because when run as root the read-only modes would stop nothing.
 */
#include "publish/package_file.h"
#include "publish/temp_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::readFile;
using testing_support::writeFile;

// A gallery folder several levels deep with read-only and hidden files and a
// read-only folder, the states that stop a plain recursive removal.
void makeStubbornTree(const fs::path& gallery) {
    fs::create_directories(gallery / "p" / "deep" / "deeper" / "deepest");
    fs::create_directories(gallery / "locked");
    writeFile(gallery / "index.html", "page");
    writeFile(gallery / ".hidden", "h");
    writeFile(gallery / "p" / "deep" / "deeper" / "deepest" / "x.jpg", "x");
    writeFile(gallery / "locked" / "inside", "i");
    // Owner-read only: the three files lose every write bit.
    fs::permissions(gallery / "index.html", fs::perms::owner_read);
    fs::permissions(gallery / "p" / "deep" / "deeper" / "deepest" / "x.jpg", fs::perms::owner_read);
    fs::permissions(gallery / "locked" / "inside", fs::perms::owner_read);
    // Read and execute without write: the folder can be listed and entered, but nothing inside it
    // can be unlinked until its mode changes.
    fs::permissions(gallery / "locked", fs::perms::owner_read | fs::perms::owner_exec);
}

// Permissions mean nothing to root: run `action` as an ordinary user that owns
// everything below `root`, so read-only files and folders really resist.
void runAsOwnerOf(const fs::path& root, const std::function<void()>& action) {
    if (::geteuid() != 0) {
        action();
        return;
    }
    // One id serves as both the owner set on every entry and the identity the child takes, so the
    // child owns everything it has to delete.
    constexpr uid_t kNobody = 65534;
    // lchown changes a link itself rather than its target, so nothing outside root changes owner.
    ASSERT_EQ(::lchown(root.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    // The identity change happens in a forked child because setuid cannot be undone in the test
    // process. The child exits with 1 if it cannot drop to that id, and with 0 after the action.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(1);
        action();
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Passes only when the child ended normally with status 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DeleteTree, RemovesStubbornTreeWithOrWithoutTrailingSeparator) {
    // Both spellings are tried because a trailing separator gives the path an empty filename, and
    // the removal must still remove the folder itself.
    for (const bool trailing : {true, false}) {
        SCOPED_TRACE(trailing ? "with separator" : "without separator");
        TempDir root;
        const fs::path gallery = root / "ToWeb";
        makeStubbornTree(gallery);
        // A file beside the gallery shows that the removal stayed inside it.
        writeFile(root / "neighbour", "stays");

        runAsOwnerOf(root.path(), [&] { core::deleteTree(trailing ? gallery / "" : gallery); });

        EXPECT_FALSE(fs::exists(gallery));
        EXPECT_EQ(readFile(root / "neighbour"), "stays");
    }
}

TEST(DeleteTree, RemovesLinksAsLinksAndLeavesTheirTargetsAlone) {
    TempDir root;
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "sub");
    writeFile(outside / "precious", "keep");
    writeFile(outside / "sub" / "also", "keep");
    fs::permissions(outside / "precious", fs::perms::owner_read);

    const fs::path gallery = root / "ToWeb";
    fs::create_directories(gallery / "a");
    fs::create_directory_symlink(outside, gallery / "a" / "folder-link");
    fs::create_symlink(outside / "precious", gallery / "file-link");
    // A hard link shares its file with the outside name: its mode is the outside file's too.
    fs::create_hard_link(outside / "precious", gallery / "a" / "hard-link");
    // The gallery path itself may be a link: given with a trailing separator,
    // it is still the link that goes, not what it points to.
    fs::create_directory_symlink(outside, root / "linked-gallery");

    core::deleteTree(gallery);
    // The link is given with a trailing separator; removing it must leave the outside folder it
    // points to.
    core::deleteTree(root / "linked-gallery" / "");

    EXPECT_FALSE(fs::exists(gallery));
    // symlink_status looks at the link itself, so this passes only if the link is gone, and not
    // merely if its target is.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "linked-gallery")));
    EXPECT_EQ(readFile(outside / "precious"), "keep");
    EXPECT_EQ(readFile(outside / "sub" / "also"), "keep");
    // The hard link shares one inode, and so one mode, with the outside file. If write permission
    // were added while removing the link, it would show up here.
    EXPECT_EQ(fs::status(outside / "precious").permissions() & fs::perms::all, fs::perms::owner_read);
}

TEST(DeleteTree, MissingPathChangesNothing) {
    TempDir root;
    writeFile(root / "file", "x");
    core::deleteTree(root / "missing");
    core::deleteTree(root / "missing" / "");
    // An empty path must also be ignored instead of touching the current folder.
    core::deleteTree("");
    EXPECT_EQ(readFile(root / "file"), "x");
}

TEST(TempFiles, PathKindAndAttributeHelpers) {
    TempDir root;
    fs::create_directories(root / "folder");
    writeFile(root / "file", "x");
    fs::create_directory_symlink(root / "folder", root / "link");
    // A link to a folder counts as File, even when given with a trailing separator. A path below a
    // file is Nothing, just like a missing one.
    const struct {
        fs::path path;
        core::PathKind kind;
    } cases[] = {
        {root / "folder", core::PathKind::Folder}, {root / "folder" / "", core::PathKind::Folder},
        {root / "file", core::PathKind::File},     {root / "link", core::PathKind::File},
        {root / "link" / "", core::PathKind::File}, {root / "missing", core::PathKind::Nothing},
        {root / "file" / "below", core::PathKind::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(core::pathKind(c.path), c.kind);
    }

    fs::permissions(root / "file", fs::perms::owner_read);
    // Returns true once the mode has been changed, which the next line confirms by finding the
    // owner-write bit set.
    EXPECT_TRUE(core::resetAttributes(root / "file"));
    EXPECT_NE(fs::status(root / "file").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_FALSE(core::resetAttributes(root / "missing"));

    // The separator is added only when it is missing, so applying the call twice gives the same
    // result.
    EXPECT_EQ(core::withTrailingSeparator("/a/b").native(), "/a/b/");
    EXPECT_EQ(core::withTrailingSeparator("/a/b/").native(), "/a/b/");
}

TEST(TempFiles, CleanUpAfterUploadRemovesGalleryAndNonEmptyPackage) {
    for (const bool emptyPackage : {false, true}) {
        SCOPED_TRACE(emptyPackage ? "empty package" : "package with content");
        TempDir root;
        const fs::path gallery = root / "ToWeb";
        makeStubbornTree(gallery);
        // For the gallery root/ToWeb, packagePathFor gives root/ToWeb.pkg, which is the name
        // checked below.
        writeFile(core::packagePathFor(gallery), emptyPackage ? "" : "records");

        runAsOwnerOf(root.path(), [&] { core::removeTemporaryFiles(gallery / ""); });

        EXPECT_FALSE(fs::exists(gallery));
        // A package of length 0 is not the upload's and stays.
        EXPECT_EQ(fs::exists(root / "ToWeb.pkg"), emptyPackage);
    }
}

}  // namespace
