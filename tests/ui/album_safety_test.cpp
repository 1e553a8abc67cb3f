// The window never writes where the user did not type and never loses the
// album: the description field after every change of the list, unreadable
// album files, long texts, failed saves and the focus that opens Add.
#include "support/media_fixtures.h"
#include "window_fixture.h"

#include <QLineEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace window_testing;

namespace {

namespace fs = std::filesystem;

// Makes three 64 x 48 test pictures in the test folder and keeps their paths as UTF-16 text, the
// form album entries use.
class AlbumSafetyTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        for (const char* name : {"meadow.jpg", "river.jpg", "hill.jpg"}) {
            ASSERT_TRUE(testing_support::makeTestPicture(folder() / name, 64, 48));
        }
        meadow = u16(folder() / "meadow.jpg");
        river = u16(folder() / "river.jpg");
        hill = u16(folder() / "hill.jpg");
    }
    std::u16string meadow, river, hill;

    // River comes first; meadow is second, with "Morning meadow" and a turn of 90; hill is last,
    // with no description. The tests select row 1 and expect meadow's text there.
    core::Album threeItems() const {
        core::Album album = albumOf({{river, u"Running river", 0}, {meadow, u"Morning meadow", 90}, {hill, u"", 0}});
        album.albumName = u"Walks";
        return album;
    }

    // The rule after any change of the list: the field shows what is stored
    // for the selected entry, or is empty and disabled; a keystroke changes
    // only the selected entry, and "photo.gal" holds what the window holds.
    void expectFieldFollowsSelection() {
        const int row = list()->selectedRow();
        // The album is copied before the keystroke, so the expected descriptions come from what
        // was stored, not from what the field shows.
        const core::Album before = window->album().snapshot();
        if (row < 0) {
            EXPECT_FALSE(description()->isEnabled());
            EXPECT_EQ(description()->text(), "");
            EXPECT_TRUE(pictureFrame()->picture().isNull());
        } else {
            EXPECT_TRUE(description()->isEnabled());
            EXPECT_EQ(description()->text().toStdU16String(), before.description(before.entries[row].path));
        }
        QTest::keyClicks(description(), "X");
        const core::Album after = window->album().snapshot();
        // The counts must match so that index i names the same entry before and after; a keystroke
        // may change a text but never the list.
        ASSERT_EQ(after.entries.size(), before.entries.size());
        for (size_t i = 0; i < after.entries.size(); ++i) {
            const std::u16string& path = after.entries[i].path;
            // With row 1 selected in threeItems, meadow expects "Morning meadowX" while river and
            // hill keep theirs. With no selection, every entry expects its old text.
            const std::u16string expected = before.description(path) + (static_cast<int>(i) == row ? u"X" : u"");
            EXPECT_EQ(after.description(path), expected) << i;
        }
        // The saved file is compared only when an entry took the keystroke.
        if (row >= 0) {
            EXPECT_EQ(savedAlbum().itemTexts, after.itemTexts);
        }
    }
};

TEST_F(AlbumSafetyTest, DescriptionFieldShowsTheSelectedEntryAfterEveryListChange) {
    // The first entry has no description, so a field still showing the previous entry's text would
    // differ from what is stored.
    core::Album other = albumOf({{u"/n/clipX.avi", u"", 0}, {u"/n/dawn.jpg", u"Dawn", 0}});
    struct Case {
        const char* name;
        int selectBefore;
        std::function<void()> change;
    };
    // Each change starts from the same three items with a row selected. "Remove last" selects row
    // 2, the last one, so the selection cannot stay at its index.
    const std::vector<Case> cases = {
        {"Open", 1,
         [&] {
             ASSERT_TRUE(core::saveAlbum(folder() / "other.gal", other));
             dialogs.fileToOpen = QString::fromStdU16String(u16(folder() / "other.gal"));
             runMenu(32772);
         }},
        {"Remove", 1, [this] { clickButton(1005); }},
        {"Remove last", 2, [this] { clickButton(1005); }},
        {"Sort", 1, [this] { clickButton(1009); }},
        {"Clear list", 1,
         [this] {
             // The confirmation is answered yes, so the list is really cleared.
             dialogs.answers = {true};
             runMenu(32776);
         }},
        {"Up", 1, [this] { clickButton(1010); }},
        {"Down", 1, [this] { clickButton(1011); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWindow(threeItems());
        clickEntry(c.selectBefore);
        // A picture is on show before the change, so the rule can check that an emptied selection
        // also clears it.
        ASSERT_FALSE(pictureFrame()->picture().isNull());
        c.change();
        expectFieldFollowsSelection();
    }
}

TEST_F(AlbumSafetyTest, OpenOfAFileThatCannotBeReadKeepsTheAlbum) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;
    };
    // Every case must leave the same album behind. "missing" creates nothing and "pipe" a FIFO;
    // these get the cannot-be-read message, while files that exist but do not decode get the
    // damaged message.
    const std::vector<Case> cases = {
        {"damaged",
         [](const fs::path& path) {
             testing_support::writeFile(path, testing_support::bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 4,
                                                                      0, 0xFF, 0xFE, 0xFF, 9, 'a'}));
         },
         "This file is damaged or is not an album file. Your album was not changed."},
        {"a photo",
         [](const fs::path& path) {
             // The picture is made under a .jpg name and then renamed, so a real picture's bytes
             // sit behind the album extension.
             const fs::path photo = fs::path(path).replace_extension(".jpg");
             ASSERT_TRUE(testing_support::makeTestPicture(photo, 48, 32));
             fs::rename(photo, path);
         },
         "This file is damaged or is not an album file. Your album was not changed."},
        {"a movie",
         [](const fs::path& path) {
             testing_support::MovieSpec spec;
             spec.width = 64;
             spec.height = 48;
             spec.seconds = 0.2;
             const fs::path movie = fs::path(path).replace_extension(".avi");
             ASSERT_TRUE(testing_support::makeTestMovie(movie, spec));
             fs::rename(movie, path);
         },
         "This file is damaged or is not an album file. Your album was not changed."},
        {"truncated",
         [](const fs::path& path) {
             // Dropping the last 3 bytes of a valid encoding gives a file that starts correctly
             // but ends inside its data.
             const std::string whole = core::encodeAlbum(albumOf({{u"/x.jpg", u"", 0}}));
             testing_support::writeFile(path, whole.substr(0, whole.size() - 3));
         },
         "This file is damaged or is not an album file. Your album was not changed."},
        {"missing", [](const fs::path&) {}, "This file cannot be read. Your album was not changed."},
        {"pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "This file cannot be read. Your album was not changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWindow(threeItems());
        // Messages raised while opening the window are dropped, so only the failed attempt's
        // message is checked.
        dialogs.messages.clear();
        clickEntry(1);
        // These are the saved album file's bytes before the attempt; the failed open must not
        // rewrite them.
        const std::string before = savedBytes();
        const fs::path bad = folder() / (std::string(c.name) + ".gal");
        c.make(bad);
        dialogs.fileToOpen = QString::fromStdU16String(u16(bad));
        runMenu(32772);
        // There must be exactly one message: the file's path, a newline, then the case's text.
        EXPECT_EQ(dialogs.messages, QStringList{QString::fromStdU16String(u16(bad)) + "\n" + c.message});
        EXPECT_EQ(list()->count(), 3);
        EXPECT_EQ(list()->selectedRow(), 1);
        EXPECT_EQ(description()->text(), "Morning meadow");
        EXPECT_EQ(savedBytes(), before);

        // The next edit saves the album the user still has.
        QTest::keyClicks(control(1055), "w");
        // The key lands in the alias, so the saved file must equal threeItems with alias "w". That
        // shows the window still holds the original album, not an empty or partial one.
        core::Album expected = threeItems();
        expected.alias = u"w";
        EXPECT_EQ(savedBytes(), core::encodeAlbum(expected));
    }
}

TEST_F(AlbumSafetyTest, AnAlbumWithBytesAfterItsLastStringOpens) {
    core::Album other = albumOf({{river, u"From another computer", 180}});
    other.albumName = u"Padded";
    // A valid encoding is followed by 37 zero bytes and the text "tail". The reader must stop
    // after the last string and ignore the rest.
    const std::string padded = core::encodeAlbum(other) + std::string(37, '\0') + "tail";
    const fs::path file = folder() / "padded.gal";
    testing_support::writeFile(file, padded);

    // With File > Open ...
    openWindow(threeItems());
    dialogs.fileToOpen = QString::fromStdU16String(u16(file));
    runMenu(32772);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    EXPECT_EQ(listPaths(), QStringList{QString::fromStdU16String(river)});
    EXPECT_EQ(listAngles(), std::vector<int>{180});
    EXPECT_EQ(control<QLineEdit>(1034)->text(), "Padded");
    EXPECT_EQ(savedAlbum().itemTexts, other.itemTexts);

    // ... and as the album of the last session, which is not set aside.
    testing_support::writeFile(albumFile(), padded);
    window = std::make_unique<ui::MainWindow>(&dialogs);
    EXPECT_TRUE(window->loadInitialAlbum(albumFile()));
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(listPaths(), QStringList{QString::fromStdU16String(river)});
    EXPECT_FALSE(fs::exists(folder() / "photo.gal.damaged"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(AlbumSafetyTest, OpenSortAndClearKeepTheReplacedAlbumAsABackup) {
    // Each case removes the backup first, so the read below sees only a copy written by that
    // replacement.
    const fs::path backup = folder() / "photo-backup.gal";
    core::Album other = albumOf({{hill, u"Other", 0}});
    ASSERT_TRUE(core::saveAlbum(folder() / "other.gal", other));
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const std::vector<Case> cases = {
        {"Open",
         [&] {
             dialogs.fileToOpen = QString::fromStdU16String(u16(folder() / "other.gal"));
             runMenu(32772);
         }},
        {"Sort", [this] { clickButton(1009); }},
        {"Clear list",
         [this] {
             dialogs.answers = {true};
             runMenu(32776);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(backup);
        openWindow(threeItems());
        QTest::keyClicks(control(1055), "al");  // the album as last edited is what is kept
        const std::string before = savedBytes();
        c.replace();
        // The replacement really changed the saved album, and the backup holds exactly the bytes
        // from before it.
        EXPECT_NE(savedBytes(), before);
        EXPECT_EQ(testing_support::readFile(backup), before);
    }

    // Only a replacement makes a backup: the older one stays otherwise.
    testing_support::writeFile(backup, "older backup");
    // Hill comes before river, so Sort changes nothing. With Clear list answered No and only a
    // name edited, nothing is replaced, and the older backup must stay.
    openWindow(albumOf({{hill, u"", 0}, {river, u"", 0}}));  // sorted already
    clickButton(1009);
    dialogs.answers = {false};
    runMenu(32776);  // Clear list answered No
    QTest::keyClicks(control(1034), "N");
    EXPECT_EQ(testing_support::readFile(backup), "older backup");

    // The backup can be opened like any album, which keeps the album it replaces in its place.
    openWindow(threeItems());
    // Sort leaves threeItems in the backup. Opening that backup then restores threeItems and puts
    // the sorted album in the backup, so the two swap.
    const std::string threeItemsBytes = savedBytes();
    clickButton(1009);
    const std::string sortedBytes = savedBytes();
    dialogs.fileToOpen = QString::fromStdU16String(u16(backup));
    runMenu(32772);
    EXPECT_EQ(savedBytes(), threeItemsBytes);
    EXPECT_EQ(testing_support::readFile(backup), sortedBytes);
}

TEST_F(AlbumSafetyTest, ADamagedDefaultAlbumIsKeptAsideAndReportedOnce) {
    const std::string damaged("\x01\x00\x00\x00\xFF", 5);
    // An existing .damaged copy forces a new name. The first pass keeps the album as .damaged.2;
    // the second, with .2 present, keeps it as .damaged.3.
    testing_support::writeFile(folder() / "photo.gal.damaged", "older");
    for (const char* keptName : {"photo.gal.damaged.2", "photo.gal.damaged.3"}) {
        SCOPED_TRACE(keptName);
        testing_support::writeFile(albumFile(), damaged);
        dialogs.messages.clear();
        window = std::make_unique<ui::MainWindow>(&dialogs);
        // False tells the caller the album was not loaded, yet the window still opens and takes
        // edits.
        EXPECT_FALSE(window->loadInitialAlbum(albumFile()));
        window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing_support::readFile(folder() / keptName), damaged);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].startsWith("Your album could not be read"));
        // The message ends with the full path of the kept copy.
        EXPECT_TRUE(dialogs.messages[0].endsWith(QString::fromStdU16String(u16(folder() / keptName))));
        EXPECT_TRUE(dialogs.requests.empty());  // closing the message opens no Add dialog

        // Typing a name saves a fresh album in place of the damaged one, while the older kept copy
        // stays untouched.
        QTest::keyClicks(control(1034), "New");
        EXPECT_EQ(savedAlbum().albumName, u"New");
        EXPECT_EQ(testing_support::readFile(folder() / "photo.gal.damaged"), "older");
        // The window is destroyed before the next pass writes the damaged file again.
        window.reset();
    }
}

TEST_F(AlbumSafetyTest, TextsLongerThanALineEditsDefaultLimitStayWhole) {
    // 40000 is above QLineEdit's default maximum length of 32767 characters, so a field left at
    // that limit would cut these texts.
    const std::u16string longText(40000, u'a');
    core::Album album = albumOf({{meadow, longText, 0}, {hill, u"short", 0}});
    album.albumName = longText + u"n";
    album.alias = longText + u"s";
    openWindow(album);
    // Moving to the other entry and back reloads the field from the album, so any cut would reach
    // the saved file.
    clickEntry(0);
    clickEntry(1);
    clickEntry(0);
    // One keystroke makes the window save. The alias gains the "!", while name and description
    // must come back whole.
    QTest::keyClicks(control(1055), "!");
    const core::Album saved = savedAlbum();
    EXPECT_EQ(saved.description(meadow), longText);
    EXPECT_EQ(saved.albumName, longText + u"n");
    EXPECT_EQ(saved.alias, longText + u"s!");
}

TEST_F(AlbumSafetyTest, OnlyTheUsersOwnMoveIntoAnEmptyListOpensAdd) {
    // Mouse and Tab are moves the user makes. Window activation, popups and other reasons must not
    // open Add.
    const std::vector<std::pair<Qt::FocusReason, bool>> cases = {
        {Qt::MouseFocusReason, true},        {Qt::TabFocusReason, true},
        {Qt::ActiveWindowFocusReason, false}, {Qt::PopupFocusReason, false},
        {Qt::OtherFocusReason, false},
    };
    for (const auto& [reason, opens] : cases) {
        SCOPED_TRACE(reason);
        openWindow({});
        window->activateWindow();
        dialogs.requests.clear();
        // Focus starts on another control, so setting it on the list is a real change of focus
        // with the given reason.
        control(1034)->setFocus();
        list()->setFocus(reason);
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.requests.size(), opens ? 1u : 0u);
        // The Add dialog is told apart from File > Open... by its caption.
        if (opens) {
            EXPECT_EQ(dialogs.requests[0].caption, "Add photos and movies");
        }
    }
    // The last request after the loop comes from this menu command, and its caption differs from
    // Add's.
    dialogs.fileToOpen = QString::fromStdU16String(u16(folder() / "none.gal"));
    runMenu(32772);
    EXPECT_EQ(dialogs.requests.back().caption, "Open an album");
}

TEST_F(AlbumSafetyTest, AddComparesPathsAsTheFileSystemDoes) {
    const fs::path sub = folder() / "x";
    fs::create_directories(sub);
    testing_support::writeFile(sub / "a.jpg", "1");
    testing_support::writeFile(sub / "A.jpg", "2");  // a different file on this file system
    openWindow({});
    const QString lower = QString::fromStdU16String(u16(sub / "a.jpg"));
    const QString upper = QString::fromStdU16String(u16(sub / "A.jpg"));
    // The first Add returns a.jpg; the second returns A.jpg and a.jpg again. Only the exact repeat
    // is refused, with one message, and A.jpg is added as a separate entry.
    dialogs.filesToOpen = {{lower}, {upper, lower}};
    clickButton(1004);
    clickButton(1004);
    EXPECT_EQ(listPaths(), (QStringList{lower, upper}));
    EXPECT_EQ(dialogs.messages, QStringList{lower + " is already in the album."});
}

TEST_F(AlbumSafetyTest, AFailedSaveIsToldOncePerKindUntilASaveSucceeds) {
    openWindow(threeItems());
    // Types into the alias field after clearing messages and returns how many messages that
    // raised.
    const auto typeAndCount = [&](const char* keys) {
        dialogs.messages.clear();
        QTest::keyClicks(control(1055), keys);
        QCoreApplication::processEvents();
        return dialogs.messages.size();
    };
    // A read-only album file is the first kind of failure.
    ASSERT_EQ(::chmod(albumFile().c_str(), 0444), 0);
    EXPECT_EQ(typeAndCount("a"), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("read-only")) << dialogs.messages[0].toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains(QString::fromStdU16String(u16(albumFile()))));
    EXPECT_EQ(typeAndCount("bc"), 0);  // the same kind again: quiet

    fs::remove(albumFile());
    fs::create_directory(albumFile());  // another kind of failure: told
    EXPECT_EQ(typeAndCount("d"), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("could not be written"));
    EXPECT_EQ(window->album().snapshot().alias, u"abcd");  // kept in memory

    // Removing the folder lets the save succeed, after which every kind of failure is told again.
    fs::remove(albumFile());
    EXPECT_EQ(typeAndCount("e"), 0);  // saved again
    EXPECT_EQ(savedAlbum().alias, u"abcde");
    ASSERT_EQ(::chmod(albumFile().c_str(), 0444), 0);
    EXPECT_EQ(typeAndCount("f"), 1);  // after a success, the first kind is told again

    // "Save..." into a folder that cannot take the file says so every time.
    dialogs.fileToSave = QString::fromStdU16String(u16(folder() / "missing" / "copy.gal"));
    // Two attempts in a row: an explicit save reports its failure each time, unlike the automatic
    // saves above.
    for (int attempt = 0; attempt < 2; ++attempt) {
        dialogs.messages.clear();
        runMenu(32771);
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
}

}  // namespace
