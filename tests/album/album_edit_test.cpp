/*
 * Tests the album editing helpers on in-memory albums: names and descriptions derived from paths,
 * quarter turns, adding with duplicate detection, removal, moves, sorting, item texts, clearing
 * and relocation of sample pictures. albumWith gives each entry the item text "d <path>" plus its
 * angle, so a test can tell an untouched text from one an edit rewrote. pathsOf reduces an album
 * to its path order for comparison.
 */
#include "album/album_edit.h"
#include "app/text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace core;

namespace {

// Keeps entries and itemTexts in step, keyed by path; the removal and clearing tests check both of
// them.
Album albumWith(std::initializer_list<std::pair<std::u16string, int>> entries) {
    Album album;
    for (const auto& [path, angle] : entries) {
        album.entries.push_back({path, angle});
        album.itemTexts[path] = makeItemText(u"d " + path, angle);
    }
    return album;
}

std::vector<std::u16string> pathsOf(const Album& album) {
    std::vector<std::u16string> paths;
    for (const AlbumEntry& entry : album.entries) paths.push_back(entry.path);
    return paths;
}

TEST(AlbumEdit, NamesAndDescriptionsFromPaths) {
    struct Case {
        std::u16string path;
        std::u16string fileName;
        std::u16string fromFileName;  // the Insert key
        std::u16string fromPath;      // "Set descriptions as filenames"
        bool picture;
    };
    // The two description functions differ for "/home/u.d/noext". descriptionFromFileName finds no
    // extension and gives "". descriptionFromPath cuts at the last '.', leaving "/home/u", whose
    // file name is "u". Only the final extension counts, so "picture.jpg.avi" is not a picture.
    const std::vector<Case> cases = {
        {u"C:\\Pics\\IMG_0001.JPG", u"IMG_0001.JPG", u"IMG_0001", u"IMG_0001", true},
        {u"/home/u/a.b.jpeg", u"a.b.jpeg", u"a.b", u"a.b", true},
        {u"/home/u/clip.mov", u"clip.mov", u"clip", u"clip", false},
        {u"/home/u/noext", u"noext", u"", u"", false},
        {u"/home/u.d/noext", u"noext", u"", u"u", false},  // the path's last '.' is in a folder
        {u"plain.jpg", u"plain.jpg", u"plain", u"plain", true},
        {u"/x/picture.jpg.avi", u"picture.jpg.avi", u"picture.jpg", u"picture.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.path));
        EXPECT_EQ(fileNameOf(c.path), c.fileName);
        EXPECT_EQ(descriptionFromFileName(c.path), c.fromFileName);
        EXPECT_EQ(descriptionFromPath(c.path), c.fromPath);
        EXPECT_EQ(isPictureFile(c.path), c.picture);
    }
}

TEST(AlbumEdit, QuarterTurnsWrapAround) {
    int angle = 0;
    // Assigning to angle inside the check carries each result into the next turn, so four right
    // turns from 0 step 90, 180, 270, 0.
    for (int expected : {90, 180, 270, 0}) EXPECT_EQ(angle = turnedAngle(angle, Turn::Right), expected);
    EXPECT_EQ(turnedAngle(0, Turn::Left), 270);
    EXPECT_EQ(turnedAngle(90, Turn::Left), 0);
    EXPECT_EQ(turnedAngle(45, Turn::Right), 135);  // odd angles from a file are turned as they are
    // Extreme angles from a damaged file wrap around as 32-bit numbers instead of overflowing.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // kMax + 1 wraps to kMin, so kMax + 90 is kMin + 89. Likewise kMin - 90 is kMax - 89.
    EXPECT_EQ(turnedAngle(kMax, Turn::Right), kMin + 89);
    EXPECT_EQ(turnedAngle(kMin, Turn::Left), kMax - 89);
}

TEST(AlbumEdit, AddSkipsPathsAlreadyPresentAsTheFileSystemComparesThem) {
    Album album = albumWith({{u"/p/One.jpg", 90}});
    // Skipped paths come back in input order. "/p/One.jpg" was already present, and the second
    // "/p/two.jpg" repeats one added earlier in the same call. New entries get angle 0 and an
    // empty item text, while the existing entry keeps its 90.
    const auto skipped = addPaths(album, {u"/p/two.jpg", u"/p/One.jpg", u"/p/three.mov", u"/p/two.jpg"});
    EXPECT_EQ(skipped, (std::vector<std::u16string>{u"/p/One.jpg", u"/p/two.jpg"}));
    EXPECT_EQ(pathsOf(album), (std::vector<std::u16string>{u"/p/One.jpg", u"/p/two.jpg", u"/p/three.mov"}));
    EXPECT_EQ(album.entries[0].angle, 90);
    EXPECT_EQ(album.itemTexts.at(u"/p/two.jpg"), u"");
    EXPECT_EQ(album.entries[2].angle, 0);

    // Other letter case is another file here, unless both spellings lead to
    // one file, as on a case-insensitive file system (a hard link stands in).
    testing_support::TempDir folder;
    testing_support::writeFile(folder / "a.jpg", "a");
    testing_support::writeFile(folder / "A.jpg", "A");
    testing_support::writeFile(folder / "IMG.jpg", "i");
    // The hard link makes "img.JPG" the same file as "IMG.jpg", so it is skipped. "A.jpg" is a
    // separate file with its own content and is added, as is the accented path that does not exist
    // on disk.
    std::filesystem::create_hard_link(folder / "IMG.jpg", folder / "img.JPG");
    const auto path = [&](const char* name) { return fromPath(folder / name); };
    Album cased = albumWith({{path("a.jpg"), 0}, {path("IMG.jpg"), 0}});
    EXPECT_EQ(addPaths(cased, {path("A.jpg"), path("img.JPG"), u"/p/\u00e9T\u00c9.JPG"}),
              std::vector<std::u16string>{path("img.JPG")});
    EXPECT_EQ(pathsOf(cased), (std::vector<std::u16string>{path("a.jpg"), path("IMG.jpg"), path("A.jpg"),
                                                           u"/p/\u00e9T\u00c9.JPG"}));
}

TEST(AlbumEdit, RemoveSelectsTheNextOrTheNewLast) {
    Album album = albumWith({{u"/a.jpg", 0}, {u"/b.jpg", 90}, {u"/c.jpg", 180}});
    // Removing index 1 of three returns 1, the entry that moved into its place. Removing the last
    // entry returns the new last index 0.
    EXPECT_EQ(removeEntry(album, 1), 1);
    EXPECT_FALSE(album.itemTexts.contains(u"/b.jpg"));
    EXPECT_EQ(removeEntry(album, 1), 0);  // the last one: the new last is selected
    // -1 comes back both for an index past the end and for removing the only entry. The latter
    // still empties the entries and the item texts.
    EXPECT_EQ(removeEntry(album, 5), -1);
    EXPECT_EQ(removeEntry(album, 0), -1);  // the only one
    EXPECT_TRUE(album.empty());
    EXPECT_TRUE(album.itemTexts.empty());
}

TEST(AlbumEdit, MovesKeepAnglesAndStopAtTheEnds) {
    Album album = albumWith({{u"/a.jpg", 0}, {u"/b.jpg", 90}, {u"/c.jpg", 270}});
    // Moves past either end, or from a negative index, return false. Then c moves up (a, c, b) and
    // a moves down past it (c, a, b), and each angle travels with its path.
    EXPECT_FALSE(moveEntryUp(album, 0));
    EXPECT_FALSE(moveEntryDown(album, 2));
    EXPECT_FALSE(moveEntryDown(album, -1));
    EXPECT_TRUE(moveEntryUp(album, 2));
    EXPECT_TRUE(moveEntryDown(album, 0));
    EXPECT_EQ(pathsOf(album), (std::vector<std::u16string>{u"/c.jpg", u"/a.jpg", u"/b.jpg"}));
    EXPECT_EQ(album.entries[0].angle, 270);
    EXPECT_EQ(album.entries[2].angle, 90);
}

TEST(AlbumEdit, SortComparesFileNamesByCodeUnits) {
    Album album = albumWith({{u"/z/b.jpg", 90}, {u"/a/a.jpg", 0}, {u"/y/Z.jpg", 180}, {u"C:\\w\\_x.jpg", 270},
                             {u"/b/\u00e9.jpg", 0}, {u"/c/10.jpg", 0}, {u"/d/9.jpg", 0}});
    // The order compares only the file names' UTF-16 code units. Digits come before upper case,
    // '_' falls between upper and lower case, and 'é' comes after ASCII. So "10" precedes "9", and
    // neither folders nor the Windows separator matter.
    sortByFileName(album);
    EXPECT_EQ(pathsOf(album), (std::vector<std::u16string>{u"/c/10.jpg", u"/d/9.jpg", u"/y/Z.jpg", u"C:\\w\\_x.jpg",
                                                           u"/a/a.jpg", u"/z/b.jpg", u"/b/\u00e9.jpg"}));
    EXPECT_EQ(album.entries[2].angle, 180);
    EXPECT_EQ(album.entries[3].angle, 270);
    EXPECT_EQ(album.entries[5].angle, 90);
}

TEST(AlbumEdit, DescriptionsAndRotationsStoreItemTexts) {
    Album album = albumWith({{u"/a.jpg", 90}, {u"/dir/IMG_0001.JPG", 0}, {u"/noext", 180}});
    // The stored text is the description, ';', then the current angle; a ';' inside the
    // description is kept as it stands.
    setEntryDescription(album, 0, u"Beach; sunset");
    EXPECT_EQ(album.itemTexts.at(u"/a.jpg"), u"Beach; sunset;90");

    // Rotation stores the text the user sees, not the stored one.
    EXPECT_EQ(rotateEntry(album, 1, Turn::Left, u"typed"), 270);
    EXPECT_EQ(album.itemTexts.at(u"/dir/IMG_0001.JPG"), u"typed;270");
    EXPECT_EQ(rotateEntry(album, 3, Turn::Left, u"x"), std::nullopt);

    // Each angle is kept. For "/noext" the derived description is empty, leaving only ";180".
    setDescriptionsFromPaths(album);
    EXPECT_EQ(album.itemTexts.at(u"/a.jpg"), u"a;90");
    EXPECT_EQ(album.itemTexts.at(u"/dir/IMG_0001.JPG"), u"IMG_0001;270");
    EXPECT_EQ(album.itemTexts.at(u"/noext"), u";180");

    album.albumName = u"Trip";
    // clearEntries empties the entries and item texts but leaves album-level fields such as the
    // name.
    clearEntries(album);
    EXPECT_TRUE(album.empty());
    EXPECT_TRUE(album.itemTexts.empty());
    EXPECT_EQ(album.albumName, u"Trip");
}

}  // namespace

namespace {

TEST(AlbumEdit, SamplePathsFollowAMovedProgramFolder) {
    testing_support::TempDir folder;
    std::filesystem::create_directories(folder / "sample");
    testing_support::writeFile(folder / "sample" / "meadow.JPG", "m");
    testing_support::writeFile(folder / "sample" / "here.jpg", "h");
    const std::u16string here = fromPath(folder / "sample" / "here.jpg");
    Album album = albumWith({{u"/old/build/bin/sample/meadow.JPG", 90},   // moved: found in the new place
                             {u"/old/build/bin/sample/gone.jpg", 0},      // not in the new place either
                             {u"/old/build/bin/pictures/meadow.JPG", 0},  // not a sample folder
                             {here, 180},                                 // still where it was
                             {u"sample/here.jpg", 0},                     // the shipped album's form: taken
                             {u"pictures/sample/x.jpg", 0}});             // relative, but not the program's
    album.itemTexts[u"/old/build/bin/sample/meadow.JPG"] = u"Morning meadow;90";

    // The count 1 is the meadow picture from an old "sample" folder. "gone.jpg" has no file in the
    // new folder and the "pictures" entry is in no sample folder, so both keep their paths.
    EXPECT_EQ(relocateSamplePaths(album, folder / "sample"), 1);
    const std::u16string moved = fromPath(folder / "sample" / "meadow.JPG");
    EXPECT_EQ(pathsOf(album), (std::vector<std::u16string>{moved, u"/old/build/bin/sample/gone.jpg",
                                                           u"/old/build/bin/pictures/meadow.JPG", here,
                                                           u"sample/here.jpg", u"pictures/sample/x.jpg"}));
    EXPECT_EQ(album.entries[0].angle, 90);
    EXPECT_EQ(album.itemTexts.at(moved), u"Morning meadow;90");
    // The item text moves to the new key rather than being copied, so nothing is left under the
    // old path.
    EXPECT_EQ(album.itemTexts.count(u"/old/build/bin/sample/meadow.JPG"), 0u);
}

// The sample album as the build makes it: pictures named relative to the program folder.
TEST(AlbumEdit, RelativeSamplePathsAreTakenFromTheProgramFolder) {
    // A relative "sample/" path whose file exists is replaced by the path in the given folder, and
    // its item text moves along. The missing picture stays relative.
    testing_support::TempDir folder;
    std::filesystem::create_directories(folder / "sample");
    testing_support::writeFile(folder / "sample" / "meadow.JPG", "m");
    Album album = albumWith({{u"sample/meadow.JPG", 90}, {u"sample/missing.jpg", 0}});
    album.itemTexts[u"sample/meadow.JPG"] = u"Morning meadow;90";
    EXPECT_EQ(relocateSamplePaths(album, folder / "sample"), 1);
    const std::u16string placed = fromPath(folder / "sample" / "meadow.JPG");
    EXPECT_EQ(pathsOf(album), (std::vector<std::u16string>{placed, u"sample/missing.jpg"}));
    EXPECT_EQ(album.itemTexts.at(placed), u"Morning meadow;90");
}

}  // namespace
