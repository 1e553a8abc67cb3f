// The album editor window driven like a user: buttons, keys, the mouse on the
// preview, the menu, and what each change leaves in "photo.gal".
#include "album/album_edit.h"
#include "app/media_paths.h"
#include "support/media_fixtures.h"
#include "ui/dialog_units.h"
#include "ui/main_window.h"
#include "ui/image_button.h"
#include "window_fixture.h"

#include "imaging/fit_in_box.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>

using namespace window_testing;

namespace {

// Looks up the text stored under key and converts it from UTF-16 to QString, so expectations
// follow the program's text table rather than a copied wording.
QString text(const char16_t* key) { return QString::fromStdU16String(core::lookupText(key)); }

TEST_F(WindowTest, ControlsAreInTheirPlacesWithTheirCaptions) {
    openWindow({});
    // The original arrangement: name and alias above the picture area and the
    // list, the buttons at the right, the description, progress bar, status
    // line and links below, one under the other.
    const auto box = [this](int id) { return control(id)->geometry(); };
    // Controls are found by their numeric ids. This first check puts 1034 entirely above 1003, and
    // the next checks put 1003, 1000 and 1004 side by side from left to right.
    EXPECT_LT(box(1034).bottom(), box(1003).top());
    EXPECT_LT(box(1003).right(), box(1000).left());
    EXPECT_LT(box(1000).right(), box(1004).left());
    EXPECT_EQ(box(1003).top(), box(1000).top());
    EXPECT_EQ(box(1003).height(), box(1000).height());
    EXPECT_GT(box(1003).width(), box(1000).width());
    EXPECT_LE(box(1004).top(), box(1034).top());
    // 1006 need not line up with 1000; its bottom only has to lie within its own height of 1000's
    // bottom.
    EXPECT_GE(box(1006).bottom(), box(1000).bottom() - box(1006).height());
    int previous = box(1000).bottom();
    // Each control in this sequence must start below the bottom of the one before it, beginning
    // with 1000, so the five form a single column under the list.
    for (int id : {1008, 1001, 1002, 1056, 1058}) {
        SCOPED_TRACE(id);
        EXPECT_GT(box(id).top(), previous);
        previous = box(id).bottom();
    }
    // At its smallest the preview keeps the original dialog's proportions.
    const QSize smallest = ui::dialogUnitSize(322, 210);
    EXPECT_GE(box(1003).width(), smallest.width());
    EXPECT_GE(box(1003).height(), smallest.height());

    EXPECT_EQ(window->windowTitle(), "Pictavo");
    EXPECT_EQ(control<QLabel>(1033)->text(), "Album name:");
    EXPECT_EQ(control<QLabel>(1056)->text(), "Ready");
    EXPECT_FALSE(description()->isEnabled());
    EXPECT_TRUE(control(1003)->isVisible());
    EXPECT_FALSE(control(1012)->isVisible());
    QStringList menus;
    // Walks every top-level menu and its items and builds one string per line: the menu title,
    // then each item indented by two spaces with its text and its objectName. Separators are
    // skipped because they have no text to compare.
    for (QAction* menu : control<QMenuBar>(128)->actions()) {
        menus << menu->text();
        for (QAction* item : menu->menu()->actions()) {
            if (!item->isSeparator()) menus << "  " + item->text() + " " + item->objectName();
        }
    }
    // The objectName of each item holds its command id. A single string comparison therefore
    // checks the order, the ampersand mnemonics and the ids all at once.
    EXPECT_EQ(menus.join('\n').toStdString(),
              "&File\n  &Save... 32771\n  &Open... 32772\n  O&ptions... 32773\n  E&xit 57665\n"
              "&Edit\n  &Clear list 32776\n  Set &descriptions as filenames 32777\n"
              "&Help\n  &Help 32774\n  &About 32775");
    // One font everywhere: the platform's, which the menus and dialogs use too.
    EXPECT_EQ(window->font(), QApplication::font());
    EXPECT_EQ(control<QMenuBar>(128)->font(), QApplication::font());
}

TEST(DialogUnits, RoundLikeMulDiv) {
    EXPECT_EQ(ui::mulDiv(7, 6, 4), 11);     // 10.5 rounds up
    EXPECT_EQ(ui::mulDiv(339, 6, 4), 509);  // 508.5
    EXPECT_EQ(ui::mulDiv(2, 6, 4), 3);
    EXPECT_EQ(ui::mulDiv(-7, 6, 4), -11);   // halves away from zero
    const ui::BaseUnits arial8{6, 12};
    // Horizontal units scale by base width over 4 and vertical units by base height over 8:
    // 520*6/4 = 780 and 310*12/8 = 465.
    EXPECT_EQ(ui::dialogUnitSize(520, 310, arial8), QSize(780, 465));
    // Each edge rounds separately: 7*6/4 = 10.5 gives 11, 17*12/8 = 25.5 gives 26, 322*6/4 = 483
    // and 210*12/8 = 315.
    EXPECT_EQ(ui::dialogUnitRect(7, 17, 322, 210, arial8), QRect(11, 26, 483, 315));
}

TEST_F(WindowTest, AddSkipsADuplicateWithAMessageAndSaves) {
    openWindow(albumOf({{u"/p/One.jpg", u"first", 90}}));
    // Three files are chosen, and /p/One.jpg is already in the album. The window should add the
    // other two in the order chosen and report the duplicate by name.
    dialogs.filesToOpen = {{"/p/two.jpg", "/p/One.jpg", "/p/three.mov"}};
    clickButton(1004);

    // Only one file dialog is requested. Its first filter lists the picture and movie patterns
    // separated by semicolons, and its second filter accepts every file.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    ASSERT_EQ(dialogs.requests[0].filters.size(), 2);
    EXPECT_EQ(dialogs.requests[0].filters[0].name, "Photos and movies");
    EXPECT_TRUE(dialogs.requests[0].filters[0].patterns.startsWith("*.jpg;*.jpeg;*.heic;"));
    for (const char* pattern : {"*.png", "*.webp", "*.mp4", "*.mov", "*.3gp", "*.mts"}) {
        EXPECT_TRUE(dialogs.requests[0].filters[0].patterns.split(u';').contains(pattern)) << pattern;
    }
    EXPECT_EQ(dialogs.requests[0].filters[1].name, "All files");
    // With a single duplicate, the message is one sentence that names the path. The multi-line
    // form used for several duplicates is not used here.
    EXPECT_EQ(dialogs.messages, QStringList{"/p/One.jpg is already in the album."});
    EXPECT_EQ(listPaths(), (QStringList{"/p/One.jpg", "/p/two.jpg", "/p/three.mov"}));
    EXPECT_EQ(listAngles(), (std::vector<int>{90, 0, 0}));
    EXPECT_EQ(list()->selectedRow(), -1);  // new entries are not selected

    // An entry added this way starts with angle 0 and gets an empty item text. The file on disk
    // has to match this album byte for byte, so the save happens as part of adding, with no
    // explicit Save.
    core::Album expected = albumOf({{u"/p/One.jpg", u"first", 90}});
    expected.entries.push_back({u"/p/two.jpg", 0});
    expected.entries.push_back({u"/p/three.mov", 0});
    expected.itemTexts[u"/p/two.jpg"] = u"";
    expected.itemTexts[u"/p/three.mov"] = u"";
    EXPECT_EQ(savedBytes(), core::encodeAlbum(expected));

    // Cancelling the dialog adds nothing.
    clickButton(1004);
    EXPECT_EQ(list()->count(), 3);
}

TEST_F(WindowTest, DuplicatesAreNamedTogetherInOneMessage) {
    // Re-adding a folder's photos to pick up one new one: one message, not one per photo.
    const struct {
        int present;
        int listed;  // paths named in the message; the rest are counted
    } cases[] = {{2, 2}, {12, 12}, {31, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.present);
        core::Album album;
        QStringList chosen;
        for (int i = 0; i < c.present; ++i) {
            const std::u16string path = u"/p/photo" + core::utf8ToUtf16(std::to_string(i)) + u".jpg";
            album.entries.push_back({path, 0});
            album.itemTexts[path] = u"";
            chosen << QString::fromStdU16String(path);
        }
        // The new file is slipped in as the second choice. It still ends up last in the list,
        // after all the existing entries, while chosen[0] stays the first duplicate named in the
        // message.
        chosen.insert(1, "/p/new.jpg");
        openWindow(album);
        // openWindow is called again on each pass, so messages left over from an earlier case are
        // cleared before counting.
        dialogs.messages.clear();
        dialogs.filesToOpen = {chosen};
        clickButton(1004);
        EXPECT_EQ(list()->count(), c.present + 1);
        EXPECT_EQ(list()->item(c.present)->text(), "/p/new.jpg");
        ASSERT_EQ(dialogs.messages.size(), 1);
        const QStringList lines = dialogs.messages[0].split(u'\n');
        EXPECT_EQ(lines[0], "These files are already in the album and were not added again:");
        EXPECT_EQ(lines.size(), 1 + c.listed + (c.present > c.listed ? 1 : 0));
        EXPECT_EQ(lines[1], chosen[0]);
        if (c.present > c.listed) EXPECT_EQ(lines.back(), QString("and %1 more").arg(c.present - c.listed));
        EXPECT_EQ(savedAlbum().entries.size(), static_cast<size_t>(c.present + 1));
    }
}

TEST_F(WindowTest, TheAddDialogOpensWhereTheLastPhotosCameFrom) {
    const std::filesystem::path photos = folder() / "holiday";
    std::filesystem::create_directories(photos);
    for (const char* name : {"a.jpg", "b.jpg"}) ASSERT_TRUE(testing_support::makeTestPicture(photos / name, 32, 24));
    const QString holiday = QString::fromStdString(photos.string());
    openWindow({});
    dialogs.filesToOpen = {{holiday + "/a.jpg"}};
    clickButton(1004);
    // Save... opens in the program's folder; the next Add still opens among the photos.
    dialogs.fileToSave = QString::fromStdString((folder() / "copy.gal").string());
    runMenu(32771);
    dialogs.filesToOpen = {{holiday + "/b.jpg"}};
    clickButton(1004);
    // The requests are, in order, the first Add, the Save dialog and the second Add. Only the Add
    // folder is checked, so a Save in another folder must not overwrite it.
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[2].folder, holiday);
    EXPECT_EQ(list()->count(), 2);

    // Cancelling keeps the folder; so does the next start of the program.
    clickButton(1004);
    // A new window built after reset has to find the folder again. This shows the folder outlives
    // the window rather than being kept in one of its members.
    window.reset();
    openWindow(savedAlbum());
    clickButton(1004);
    EXPECT_EQ(dialogs.requests.back().folder, holiday);
}

// Giving focus to an empty list is enough to open the Add dialog once. Focus is then left on the
// Add button, so the list does not trigger it again.
TEST_F(WindowTest, FocusOnAnEmptyListRunsAdd) {
    openWindow({});
    window->activateWindow();
    list()->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(control(1004)->hasFocus());
}

// Writes two real, decodable pictures into the test folder: a wide one of 160x90 and a tall one of
// 60x120. The tall one has an upper-case name so that extension matching can be checked.
class PictureWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(testing_support::makeTestPicture(folder() / "wide.jpg", 160, 90));
        ASSERT_TRUE(testing_support::makeTestPicture(folder() / "TALL.JPG", 60, 120));
        wide = u16(folder() / "wide.jpg");
        tall = u16(folder() / "TALL.JPG");
    }
    std::u16string wide, tall;
};

TEST_F(PictureWindowTest, ThePreviewAndTheListGrowWithTheWindowAndItsSizeIsRemembered) {
    openWindow(albumOf({{wide, u"", 0}}));
    clickEntry(0);
    const QSize smallPreview = pictureFrame()->size();
    const QSize smallList = list()->size();
    // Recomputes the fit of the 160x90 source for the frame's current box and expects the drawn
    // rectangle to sit at half the spare room along each axis.
    const auto expectCentredPicture = [this] {
        const QSize box = pictureFrame()->box();
        const core::PictureSize fit = core::fitInBox(160, 90, box.width(), box.height());
        EXPECT_EQ(pictureFrame()->pictureRect(),
                  QRect(QPoint((box.width() - fit.width) / 2, (box.height() - fit.height) / 2),
                        QSize(fit.width, fit.height)));
    };

    window->resize(1200, 800);
    // A resize may reach the window only after the window system has handled it, so the test polls
    // for up to two seconds before measuring anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(1200, 800); }, 2000));
    waitForPreview();
    // The room gained goes to the picture and the list, two parts to one.
    EXPECT_GT(pictureFrame()->width(), smallPreview.width() + 100);
    EXPECT_GT(pictureFrame()->height(), smallPreview.height() + 200);
    EXPECT_GT(list()->width(), smallList.width() + 50);
    // The list and the preview keep the same height after the resize, so extra height goes to both
    // of them equally.
    EXPECT_EQ(list()->height(), pictureFrame()->height());
    EXPECT_GT(control(1004)->x(), list()->geometry().right()) << "the buttons stay at the right";
    QTest::qWait(400);  // the sharp decode for the new size
    waitForPreview();
    expectCentredPicture();

    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, 2000));
    QTest::qWait(400);
    waitForPreview();
    expectCentredPicture();

    // Closed at 1000 x 700, the next window opens at that size.
    window->showNormal();
    window->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(1000, 700); }, 2000));
    window->close();
    // The window writes its size to an INI file under the test folder's config directory when it
    // closes, and the key read here is window/size.
    const QSettings stored(QString::fromStdString((folder() / "config" / "Corvanta" / "window.ini").string()),
                           QSettings::IniFormat);
    EXPECT_EQ(stored.value("window/size").toSize(), QSize(1000, 700));
    // The size is checked straight after construction, so the constructor itself has to apply the
    // stored size.
    window = std::make_unique<ui::MainWindow>(&dialogs);
    // On a screen too small for it, the size is held to the screen (the test's screen is 800 x 600).
    const QSize screen = window->screen()->availableGeometry().size();
    // The stored 1000x700 is first limited to the screen's available area and then raised to at
    // least the window's minimum size hint.
    EXPECT_EQ(window->size(), QSize(1000, 700).boundedTo(screen).expandedTo(window->minimumSizeHint()));
    window->showMaximized();
    // Closing while maximised stores that state. The next window then starts maximised rather than
    // at a remembered size.
    window->close();
    window = std::make_unique<ui::MainWindow>(&dialogs);
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized) << "opens maximised as it was closed";
}

TEST_F(PictureWindowTest, TurnsWithTheMouseAndTheArrowKeys) {
    openWindow(albumOf({{wide, u"sea", 0}, {u"/p/clip.avi", u"", 0}}));
    clickEntry(0);
    ASSERT_EQ(description()->text(), "sea");
    // The custom rotate cursor is a bitmap cursor. Movies and empty frames get the plain arrow, as
    // checked further down.
    EXPECT_EQ(pictureFrame()->cursor().shape(), Qt::BitmapCursor);  // the rotate cursor over a JPEG

    // The description field's text goes with the angle, typed or not.
    QTest::keyClicks(description(), " view");
    // A right click turns by +90 and a left click by -90, wrapping modulo 360. Starting from 0,
    // that gives 90, 180, 270, 0, then 270, 180.
    const std::vector<std::pair<Qt::MouseButton, int>> turns = {
        {Qt::RightButton, 90}, {Qt::RightButton, 180}, {Qt::RightButton, 270}, {Qt::RightButton, 0},
        {Qt::LeftButton, 270}, {Qt::LeftButton, 180}};
    for (const auto& [button, angle] : turns) {
        SCOPED_TRACE(angle);
        QTest::mouseClick(pictureFrame(), button);
        EXPECT_EQ(listAngles()[0], angle);
        // Every turn saves at once, and the saved item text joins the description and the angle,
        // so the typed " view" is stored with each new angle.
        EXPECT_EQ(savedAlbum().itemTexts.at(wide), core::makeItemText(u"sea view", angle));
    }
    // Turned by a half: still wide, drawn at the left, centred down.
    QSize box = pictureFrame()->box();
    // At 180 the picture keeps its 160:90 shape, and here it fills the box width. For example, a
    // width of 480 gives a height of 480*90/160 = 270.
    EXPECT_EQ(pictureFrame()->pictureRect().size(), QSize(box.width(), box.width() * 90 / 160));

    list()->setFocus();
    // The Right key acts like the right button: 180 + 90 = 270. The fit is then taken with width
    // and height swapped (90x160), so the picture counts as tall, stays at the top and is centred
    // across.
    QTest::keyClick(list(), Qt::Key_Right);
    EXPECT_EQ(listAngles()[0], 270);
    const core::PictureSize turned = core::fitInBox(90, 160, box.width(), box.height());
    EXPECT_EQ(pictureFrame()->pictureRect(),
              QRect(QPoint((box.width() - turned.width) / 2, 0), QSize(turned.width, turned.height)));
    QTest::keyClick(list(), Qt::Key_Left);
    QTest::keyClick(list(), Qt::Key_Left);
    // Two Left presses turn 270 to 180 and then to 90. The list keeps its selection throughout, so
    // the keys never move between rows.
    EXPECT_EQ(listAngles()[0], 90);
    EXPECT_EQ(savedAlbum().entries[0].angle, 90);
    EXPECT_EQ(list()->selectedRow(), 0);

    // A movie shows its description and no picture; the frame keeps no rotate cursor.
    const std::string beforeMovie = savedBytes();
    clickEntry(1);
    EXPECT_EQ(description()->text(), "");
    EXPECT_FALSE(pictureFrame()->isVisible());
    EXPECT_TRUE(control(1012)->isVisible());
    EXPECT_TRUE(pictureFrame()->picture().isNull());
    EXPECT_EQ(pictureFrame()->cursor().shape(), Qt::ArrowCursor);
    // ... and does not turn: the keys and buttons leave it as it is.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Right);
    QTest::mouseClick(control(1012), Qt::RightButton);
    EXPECT_EQ(listAngles()[1], 0);
    EXPECT_EQ(savedBytes(), beforeMovie);
}

TEST_F(PictureWindowTest, PreviewPlacesTallPicturesAtTheTopAndWideOnesAtTheLeft) {
    // The third entry points to a file that is never created, so decoding it fails.
    openWindow(albumOf({{wide, u"", 0}, {tall, u"", 0}, {u16(folder() / "missing.jpg"), u"", 0}}));
    const QSize box = pictureFrame()->box();

    clickEntry(0);
    const core::PictureSize wideFit = core::fitInBox(160, 90, box.width(), box.height());
    // A wide picture is placed at x = 0 and centred vertically by integer halving of the spare
    // height.
    EXPECT_EQ(pictureFrame()->pictureRect(),
              QRect(QPoint(0, (box.height() - wideFit.height) / 2), QSize(wideFit.width, wideFit.height)));
    clickEntry(1);  // upper-case .JPG is a picture too
    const core::PictureSize tallFit = core::fitInBox(60, 120, box.width(), box.height());
    EXPECT_EQ(pictureFrame()->pictureRect(),
              QRect(QPoint((box.width() - tallFit.width) / 2, 0), QSize(tallFit.width, tallFit.height)));
    clickEntry(2);  // cannot be decoded: the frame is cleared
    EXPECT_TRUE(pictureFrame()->picture().isNull());
}

TEST_F(PictureWindowTest, FilesThatAreGoneAreMarkedWhenTheAlbumOpensAndWhenTheWindowIsBack) {
    const std::filesystem::path later = folder() / "later.jpg";
    std::filesystem::copy_file(folder() / "wide.jpg", later);
    openWindow(albumOf({{wide, u"", 0}, {u16(folder() / "gone.jpg"), u"", 0}, {u16(later), u"", 0}}));
    // A missing file is flagged in a custom item data role, and it also gets an icon and a tooltip
    // that contains the FileMissing text. Present files get none of these.
    const auto marked = [this](int row) { return list()->item(row)->data(ui::MainWindow::kMissingFileRole).toBool(); };
    const QString goneHint = text(u"FileMissing");
    EXPECT_FALSE(marked(0));
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(list()->item(1)->icon().isNull());
    EXPECT_TRUE(list()->item(1)->toolTip().contains(goneHint));
    EXPECT_FALSE(marked(2));
    EXPECT_TRUE(list()->item(2)->icon().isNull());
    EXPECT_FALSE(list()->item(2)->toolTip().contains(goneHint));

    // Deleted while the user was in another program: marked when the window is active again.
    std::filesystem::remove(later);
    // Setting the active window to none and then back to this window makes it activate again.
    // Activation re-checks every path, so a file deleted after the album opened is now marked.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(marked(2));
    EXPECT_TRUE(list()->item(2)->toolTip().contains(goneHint));
}

TEST_F(PictureWindowTest, RemoveShowsTheNewSelectionNotTheRemovedPicture) {
    openWindow(albumOf({{wide, u"", 0}, {u"/p/clip.avi", u"", 0}, {tall, u"", 0}}));
    clickEntry(0);
    ASSERT_FALSE(pictureFrame()->picture().isNull());
    // Removing row 0 of [wide, clip, tall] selects the movie now at row 0, and the picture of the
    // removed entry must not stay on screen.
    clickButton(1005);  // the movie is selected now: no picture stays on screen
    ASSERT_EQ(list()->selectedRow(), 0);
    EXPECT_TRUE(pictureFrame()->picture().isNull());

    clickEntry(1);
    clickEntry(0);
    ASSERT_TRUE(control(1012)->isVisible());
    // Row 0 is the movie, and it is removed. The tall picture moves up to row 0 and is selected;
    // the movie view hides, the picture frame shows and the picture is drawn at the top.
    clickButton(1005);  // from the shown movie to the tall picture: it is shown
    waitForPreview();
    ASSERT_EQ(list()->selectedRow(), 0);
    EXPECT_TRUE(pictureFrame()->isVisible());
    EXPECT_FALSE(control(1012)->isVisible());
    EXPECT_EQ(pictureFrame()->pictureRect().top(), 0);
    EXPECT_FALSE(pictureFrame()->picture().isNull());
}

TEST(PicturePlacement, TallPicturesAtTheTopOthersAtTheLeftEdge) {
    struct Case {
        QSize fitted, box;
        QPoint position;
    };
    // A picture is tall only when its fitted height is greater than its width. A tall picture sits
    // at y = 0 and is centred across; any other picture sits at x = 0 and is centred down. For
    // example, (483-227)/2 = 128 and (300-60)/2 = 120.
    const std::vector<Case> cases = {
        {{227, 341}, {483, 341}, {128, 0}},  // portrait photo in a landscape control
        {{454, 341}, {483, 341}, {0, 0}},    // 4:3 fills the height and stays at the left edge
        {{483, 322}, {483, 341}, {0, 9}},    // 3:2 centred down, the half pixel dropped
        {{100, 50}, {100, 300}, {0, 125}},   // wide picture in a tall box
        {{60, 60}, {100, 300}, {0, 120}},    // a square one counts as wide
        {{50, 100}, {200, 100}, {75, 0}},
        {{150, 300}, {150, 900}, {0, 0}},    // tall picture in a tall box: at the top
        {{1280, 960}, {1600, 960}, {0, 0}},  // a maximised window: the box grows, the rule stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fitted.width() << "x" << c.fitted.height());
        EXPECT_EQ(ui::picturePosition(c.fitted, c.box), c.position);
    }
}

TEST_F(WindowTest, MoveAndSortKeepAnglesAndSave) {
    // Each entry has a different angle and description, so any move or sort that separates a path
    // from its angle or its text would show up.
    openWindow(albumOf({{u"/z/a.jpg", u"small a", 90}, {u"/a/b.jpg", u"b", 180}, {u"/m/Z.jpg", u"big Z", 270}}));
    clickEntry(2);
    // Starting from [a, b, Z] with Z selected: the first Up gives [a, Z, b], the second gives [Z,
    // a, b] and the third finds Z already first. The two Downs then bring Z back to the end, and
    // the selection follows Z.
    clickButton(1010);  // up
    EXPECT_EQ(listPaths(), (QStringList{"/z/a.jpg", "/m/Z.jpg", "/a/b.jpg"}));
    EXPECT_EQ(listAngles(), (std::vector<int>{90, 270, 180}));
    EXPECT_EQ(list()->selectedRow(), 1);
    clickButton(1010);
    clickButton(1010);  // already at the top: nothing changes
    EXPECT_EQ(listPaths(), (QStringList{"/m/Z.jpg", "/z/a.jpg", "/a/b.jpg"}));
    clickButton(1011);  // down
    clickButton(1011);
    clickButton(1011);  // already at the bottom
    EXPECT_EQ(listPaths(), (QStringList{"/z/a.jpg", "/a/b.jpg", "/m/Z.jpg"}));
    EXPECT_EQ(list()->selectedRow(), 2);
    const core::Album moved = savedAlbum();
    EXPECT_EQ(moved.entries[2].path, u"/m/Z.jpg");
    EXPECT_EQ(moved.entries[2].angle, 270);
    EXPECT_EQ(moved.itemTexts.at(u"/m/Z.jpg"), u"big Z;270");

    clickButton(1009);
    // Sorting compares file names only, not folders, by character code. The upper-case Z (0x5A)
    // sorts before a (0x61) and b. The sort also clears the selection.
    EXPECT_EQ(listPaths(), (QStringList{"/m/Z.jpg", "/z/a.jpg", "/a/b.jpg"}));  // capitals first
    EXPECT_EQ(listAngles(), (std::vector<int>{270, 90, 180}));
    EXPECT_EQ(list()->selectedRow(), -1);
    EXPECT_EQ(savedBytes(), core::encodeAlbum(window->album().snapshot())) << "the new order is saved";
    EXPECT_EQ(savedAlbum().entries[0].path, u"/m/Z.jpg");
    const std::string sortedBytes = savedBytes();

    // With nothing selected the field is empty and disabled; typing into it stores nothing.
    EXPECT_FALSE(description()->isEnabled());
    EXPECT_EQ(description()->text(), "");
    // The field is switched on by hand only to check that text typed without a selection is
    // attached to no entry, either on disk or in the album held in memory.
    description()->setEnabled(true);
    QTest::keyClicks(description(), "lost");
    EXPECT_EQ(savedBytes(), sortedBytes);
    const core::Album album = window->album().snapshot();
    for (const auto& [path, itemText] : album.itemTexts) EXPECT_EQ(itemText.find(u"lost"), std::u16string::npos);

    // The next change saves the sorted order with the angles.
    QTest::keyClicks(control(1055), "x");
    const core::Album sorted = savedAlbum();
    EXPECT_EQ(sorted.entries[0].path, u"/m/Z.jpg");
    EXPECT_EQ(sorted.entries[0].angle, 270);
    EXPECT_EQ(sorted.alias, u"x");
}

TEST_F(WindowTest, RemoveSelectsTheNextEntryOrTheNewLast) {
    openWindow(albumOf({{u"/a.jpg", u"a", 0}, {u"/b.avi", u"b", 0}, {u"/c.jpg", u"c", 90}}));
    clickEntry(2);
    // Removing the last row selects the new last row, and the description field switches to that
    // entry's text.
    clickButton(1005);
    EXPECT_EQ(listPaths(), (QStringList{"/a.jpg", "/b.avi"}));
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(description()->text(), "b");  // the field shows the new selection
    EXPECT_EQ(savedBytes(), core::encodeAlbum(albumOf({{u"/a.jpg", u"a", 0}, {u"/b.avi", u"b", 0}})));

    clickEntry(0);
    // Removing row 0 keeps the selection at row 0, which is now the entry that followed. Removing
    // the only entry leaves no selection and disables the field.
    clickButton(1005);
    EXPECT_EQ(list()->selectedRow(), 0);
    EXPECT_EQ(listPaths(), QStringList{"/b.avi"});
    clickButton(1005);  // the only entry
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(list()->selectedRow(), -1);
    EXPECT_FALSE(description()->isEnabled());
    // Once the list is empty, the name and the alias are also empty, so the saved file matches an
    // album built with all defaults.
    EXPECT_EQ(savedBytes(), core::encodeAlbum(core::Album{}));
}

TEST_F(WindowTest, EnterStoresTheDescriptionAndMovesOn) {
    openWindow(albumOf({{u"/a.jpg", u"", 0}, {u"/b.jpg", u"second", 180}}));
    clickEntry(0);
    QTest::keyClicks(description(), "Hello");
    // Return stores "Hello" for row 0 and moves the selection to row 1; the field then shows that
    // row's text.
    QTest::keyClick(description(), Qt::Key_Return);
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(description()->text(), "second");
    EXPECT_EQ(savedBytes(), core::encodeAlbum(albumOf({{u"/a.jpg", u"Hello", 0}, {u"/b.jpg", u"second", 180}})));
    // On the last row, Enter neither moves nor wraps, and it does not close the window as a
    // default button would.
    QTest::keyClick(description(), Qt::Key_Enter);  // the last one stays selected
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_TRUE(window->isVisible());

    // Enter is the window's, wherever the focus is.
    for (QWidget* focus : {static_cast<QWidget*>(list()), control(1034), control(1055)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        clickEntry(0);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(list()->selectedRow(), 1);
        EXPECT_EQ(description()->text(), "second");
    }
}

TEST_F(WindowTest, DeleteAndInsertKeysDescribeTheEntry) {
    openWindow(albumOf({{u"/pics/IMG_0001.JPG", u"old", 90}, {u"/pics/noext", u"x", 0}}));
    clickEntry(0);
    // Delete empties the description of the selected entry while keeping its angle, so only ";90"
    // is saved.
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(description()->text(), "");
    EXPECT_EQ(savedAlbum().itemTexts.at(u"/pics/IMG_0001.JPG"), u";90");
    // Insert sets the description to the file name without its extension: IMG_0001.JPG becomes
    // IMG_0001.
    QTest::keyClick(list(), Qt::Key_Insert);
    EXPECT_EQ(description()->text(), "IMG_0001");
    EXPECT_EQ(savedAlbum().itemTexts.at(u"/pics/IMG_0001.JPG"), u"IMG_0001;90");
    EXPECT_EQ(list()->count(), 2);  // the list itself did nothing with the keys
}

TEST_F(WindowTest, DescriptionsAsFileNamesAskBeforeReplacingTypedOnes) {
    // Nothing typed yet: no question.
    openWindow(albumOf({{u"/pics/a.jpg", u"", 0}, {u"/pics/b.jpg", u"", 90}}));
    // Every description is empty, so the menu command replaces them without asking. b.jpg gets
    // "b", and its angle of 90 is kept.
    runMenu(32777);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(savedAlbum().itemTexts.at(u"/pics/b.jpg"), u"b;90");

    const core::Album typed =
        albumOf({{u"/pics/IMG_0001.JPG", u"old", 90}, {u"/pics/noext", u"x", 0}, {u"/v/clip.mov", u"", 0}});
    openWindow(typed);
    clickEntry(0);
    // A No answer leaves the field and the file exactly as they were. The question is asked with
    // No as the default button.
    dialogs.answers = {false};
    runMenu(32777);
    EXPECT_EQ(dialogs.defaultNoQuestions, QStringList{text(u"ReplaceDescriptions")});
    EXPECT_EQ(description()->text(), "old");
    EXPECT_EQ(savedBytes(), core::encodeAlbum(typed));

    dialogs.answers = {true};
    runMenu(32777);
    EXPECT_EQ(description()->text(), "IMG_0001");
    const core::Album saved = savedAlbum();
    EXPECT_EQ(saved.itemTexts.at(u"/pics/IMG_0001.JPG"), u"IMG_0001;90");
    // As the test expects, a path with no extension gets an empty description, and a movie gets
    // its name without the extension like a picture does.
    EXPECT_EQ(saved.itemTexts.at(u"/pics/noext"), u";0");
    EXPECT_EQ(saved.itemTexts.at(u"/v/clip.mov"), u"clip;0");
}

TEST_F(WindowTest, ClearListAsksAndSavesEitherWay) {
    core::Album album = albumOf({{u"/a.jpg", u"a", 0}});
    album.albumName = u"Trip";
    album.alias = u"trip";
    openWindow(album);
    // The album file is deleted first, so finding it again after a No answer shows the file is
    // written whatever the answer.
    std::filesystem::remove(albumFile());

    dialogs.answers = {false};
    runMenu(32776);
    EXPECT_EQ(dialogs.questions, QStringList{"Remove all items from the album?"});
    EXPECT_EQ(dialogs.defaultNoQuestions, dialogs.questions) << "No is the default answer";
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(savedBytes(), core::encodeAlbum(album));  // written again although nothing changed

    dialogs.answers = {true};
    runMenu(32776);
    // Clearing removes only the entries. The saved album keeps its name and alias.
    EXPECT_EQ(list()->count(), 0);
    core::Album cleared;
    cleared.albumName = u"Trip";
    cleared.alias = u"trip";
    EXPECT_EQ(savedBytes(), core::encodeAlbum(cleared));
}

TEST_F(WindowTest, NameAndAliasAreSavedAsTyped) {
    openWindow({});
    QTest::keyClicks(control(1034), "Tr");
    EXPECT_EQ(savedAlbum().albumName, u"Tr");
    QTest::keyClicks(control(1055), "al");
    core::Album expected;
    expected.albumName = u"Tr";
    expected.alias = u"al";
    EXPECT_EQ(savedBytes(), core::encodeAlbum(expected));
}

TEST_F(WindowTest, SaveAsWritesOnlyTheChosenFile) {
    openWindow(albumOf({{u"/a.jpg", u"a", 90}}));
    // The bytes of photo.gal are kept so the test can check that Save writes this content to the
    // chosen file and leaves photo.gal itself unchanged.
    const std::string before = savedBytes();
    dialogs.fileToSave = QString::fromStdU16String(u16(folder() / "copy.gal"));
    runMenu(32771);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].filters[0].name, "Gallery files (*.gal)");
    EXPECT_EQ(dialogs.requests[0].defaultSuffix, "gal");
    EXPECT_EQ(testing_support::readFile(folder() / "copy.gal"), before);
    EXPECT_EQ(savedBytes(), before);
}

TEST_F(WindowTest, OpenReplacesTheAlbumAndSavesItAsPhotoGal) {
    openWindow(albumOf({{u"/old.jpg", u"", 0}}));
    core::Album other = albumOf({{u"/n/1.jpg", u"one", 270}, {u"/n/2.avi", u"two", 0}});
    other.albumName = u"Other";
    other.alias = u"oth";
    // carriedValue has no control in the window. The saved photo.gal still has to match the opened
    // album byte for byte, so the value passes through unchanged.
    other.carriedValue = 77;
    ASSERT_TRUE(core::saveAlbum(folder() / "other.gal", other));
    dialogs.fileToOpen = QString::fromStdU16String(u16(folder() / "other.gal"));
    runMenu(32772);
    EXPECT_EQ(listPaths(), (QStringList{"/n/1.jpg", "/n/2.avi"}));
    EXPECT_EQ(listAngles(), (std::vector<int>{270, 0}));
    EXPECT_EQ(control<QLineEdit>(1034)->text(), "Other");
    EXPECT_EQ(savedBytes(), core::encodeAlbum(other));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(WindowTest, DoubleClickAndHelpOpenFilesWithTheDesktop) {
    openWindow(albumOf({{u"/pics/a.jpg", u"", 0}}));
    clickEntry(0);
    // The double click is aimed at the centre of the first item's rectangle in the viewport, since
    // the viewport is the widget that gets mouse events.
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->item(0)).center());
    runMenu(32774);
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[0], QUrl::fromLocalFile("/pics/a.jpg"));
    // Both requests go through the dialogs fixture as local-file URLs. Help points to help.html in
    // the program's folder.
    EXPECT_EQ(dialogs.opened[1].toLocalFile().toStdString(), (folder() / "help.html").string());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // No browser could be started: the user is told where the help is.
    dialogs.openFails = true;
    runMenu(32774);
    ASSERT_EQ(dialogs.messages.size(), 1);
    // When opening fails, the message is the HelpCannotOpen text, a newline and the full path of
    // the help file.
    EXPECT_EQ(dialogs.messages[0].toStdU16String(),
              core::lookupText(u"HelpCannotOpen") + u"\n" + core::fromPath(folder() / "help.html"));
}

TEST(HelpPage, NamesEveryKindTheWindowTakesAndTheAlbumBackup) {
    const std::string help = testing_support::readFile(testing_support::programFolder() / "help.html");
    // Every extension from the media table must appear inside code tags in help.html, together
    // with the backup file's name.
    for (const core::MediaExtension& kind : core::mediaExtensions()) {
        const std::string extension = core::utf16ToUtf8(kind.extension);
        SCOPED_TRACE(extension);
        EXPECT_NE(help.find("<code>" + extension + "</code>"), std::string::npos);
    }
    EXPECT_NE(help.find("<code>photo-backup.gal</code>"), std::string::npos);
}

TEST_F(WindowTest, ARunningJobDisablesTheEditingControls) {
    openWindow(albumOf({{u"/a.jpg", u"", 0}}));
    // While a job runs, these editing controls are turned off. The alias field and button 1006
    // stay enabled, and button 1006 shows a different image.
    const std::vector<int> editing = {1004, 1005, 1009, 1007, 1010, 1011, 1000, 1001, 1034};
    window->setJobRunning(true);
    for (int id : editing) EXPECT_FALSE(control(id)->isEnabled()) << id;
    EXPECT_TRUE(control(1055)->isEnabled());
    EXPECT_TRUE(control(1006)->isEnabled());
    EXPECT_EQ(control<ui::ImageButton>(1006)->bitmap(), 169);
    window->setJobRunning(false);
    for (int id : editing) EXPECT_TRUE(control(id)->isEnabled()) << id;
    EXPECT_EQ(control<ui::ImageButton>(1006)->bitmap(), 141);
}

TEST_F(WindowTest, EscapeClosesWithoutSaving) {
    openWindow(albumOf({{u"/a.jpg", u"", 0}}));
    // In the description, Escape only leaves the field.
    clickEntry(0);
    QTest::keyClicks(description(), "Sea");
    // Escape only leaves the description field: focus goes back to the list, and the text typed so
    // far has already been saved.
    QTest::keyClick(description(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->focusWidget(), list());
    EXPECT_EQ(savedAlbum().description(u"/a.jpg"), u"Sea");

    // The file is deleted before Escape. After the window closes it still does not exist, which
    // shows that closing with Escape writes nothing.
    std::filesystem::remove(albumFile());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(std::filesystem::exists(albumFile()));
}

}  // namespace
