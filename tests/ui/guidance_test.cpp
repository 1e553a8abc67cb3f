// The window's guidance: the status-line hints, the tooltips, the information
// popup over the album list and the rotating promotion line.
#include "app/file_io.h"
#include "support/media_fixtures.h"
#include "support/phone_media.h"
#include "ui/control_tooltips.h"
#include "ui/hover_info.h"
#include "ui/info_popup.h"
#include "ui/link_label.h"
#include "ui/promotion_line.h"
#include "ui/status_hints.h"
#include "ui/application.h"
#include "update/update_server.h"
#include "window_fixture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>

using namespace window_testing;

namespace {

// --- status hints ---------------------------------------------------------------

TEST(HintRules, TheFirstRuleThatAppliesWins) {
    using ui::HintState;
    // Every case starts from the same base of three entries and a named album and applies only its
    // own change, so each row shows which difference picks the hint.
    auto state = [](auto change) {
        HintState s;  // an album with entries and a name, nothing else
        s.entryCount = 3;
        s.albumNameEmpty = false;
        change(s);
        return s;
    };
    // The order of outcomes follows the rules' priority. For example, "built" has alias focus yet
    // gets ClearListTip, and "empty list" is also built yet gets AddImagesToListTip.
    const struct {
        const char* name;
        HintState state;
        const char16_t* key;
    } cases[] = {
        {"empty list", state([](HintState& s) { s.entryCount = 0, s.albumNameEmpty = true, s.buildFinished = true; }),
         u"AddImagesToListTip"},
        {"no name", state([](HintState& s) { s.albumNameEmpty = true, s.buildFinished = true; }), u"EnterAlbumNameTip"},
        {"built", state([](HintState& s) { s.buildFinished = true, s.aliasHasFocus = true; }), u"ClearListTip"},
        {"alias focused", state([](HintState& s) { s.aliasHasFocus = true; }), u"AliasTip"},
        {"nothing described", state([](HintState&) {}), u"EnterPhotoDescrTip"},
        {"typing the first", state([](HintState& s) { s.descriptionLength = 2, s.descriptionHasFocus = true; }),
         u"NextPhotoTip"},
        {"typing the second",
         state([](HintState& s) { s.descriptionLength = 5, s.descriptionHasFocus = true, s.describedItems = 1; }),
         u"NextPhotoTip"},
        {"one letter typed", state([](HintState& s) { s.descriptionLength = 1, s.descriptionHasFocus = true; }),
         u"Ready"},
        {"typed, focus elsewhere", state([](HintState& s) { s.descriptionLength = 4; }), u"Ready"},
        {"two described", state([](HintState& s) {
             s.descriptionLength = 5, s.descriptionHasFocus = true, s.describedItems = 2;
         }),
         u"PublishButtonTip"},
        {"described, field empty", state([](HintState& s) { s.describedItems = 1; }), u"PublishButtonTip"},
    };
    // Note the neighbouring cases. One typed letter gives Ready while two give NextPhotoTip. One
    // described item gives PublishButtonTip only while the field is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // hintKey returns null when no hint applies. Null is ruled out first, so std::u16string is
        // never built from a null pointer.
        ASSERT_NE(ui::hintKey(c.state), nullptr);
        EXPECT_EQ(std::u16string(ui::hintKey(c.state)), c.key);
    }
    // Even the empty-list state, whose hint otherwise wins first, yields no key while a job runs.
    HintState running = state([](HintState& s) { s.entryCount = 0; });
    running.jobRunning = true;
    EXPECT_EQ(ui::hintKey(running), nullptr);
}

class GuidanceTest : public WindowTest {
protected:
    // Promotions live in the shared app context, not in the window. They are cleared under their
    // mutex after each test, so later tests start with none.
    void TearDown() override {
        WindowTest::TearDown();
        std::lock_guard lock(core::appContext().promotionsMutex);
        core::appContext().promotions.clear();
    }

    QString status() const { return control<QLabel>(1056)->text(); }
    // showHint is called directly instead of waiting for the timer, and the text is then read from
    // the status label.
    QString hintNow() {
        window->statusHints().showHint();
        return status();
    }

    // The mouse moved to `position` in the list's viewport.
    void moveMouse(QPoint position) {
        QWidget* viewport = list()->viewport();
        // The move is sent straight to the viewport with no buttons held, and the real pointer
        // stays where it is, so only the list's own hover handling reacts.
        QMouseEvent move(QEvent::MouseMove, position, viewport->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QPoint entryPoint(int row) const { return list()->visualItemRect(list()->item(row)).center(); }
    void rightClick(QPoint position) { QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, position); }
    // A bare Leave event stands for the pointer leaving the viewport.
    void mouseLeaves() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(list()->viewport(), &leave);
    }
    ui::InfoPopup* popup() const { return window->hoverInfo().popup(); }
};

TEST_F(GuidanceTest, TheHintFollowsTheWindowsState) {
    struct Case {
        const char* name;
        core::Album album;
        std::function<void()> act;
        QString hint;
    };
    // Sets the album name, so cases past "no name" can reach the later rules.
    auto named = [](core::Album album) {
        album.albumName = u"Trip";
        return album;
    };
    const std::vector<Case> cases = {
        {"empty album", {}, [] {}, "Add your photos and movies to the list with the Add button."},
        {"no name", albumOf({{u"/p/a.jpg", u"", 0}}), [] {}, "Give your album a name."},
        {"alias focused", named(albumOf({{u"/p/a.jpg", u"", 0}})),
         [this] { control(1055)->setFocus(); },
         "Choose a short alias: it becomes part of your gallery's address."},
        {"nothing described", named(albumOf({{u"/p/a.jpg", u"", 0}, {u"/p/b.mov", u"", 0}})),
         [this] { list()->setFocus(); }, "Describe the selected photo or movie."},
        // Only typed descriptions count: a turn alone (";90") is none.
        {"rotated, undescribed", named(albumOf({{u"/p/a.jpg", u"", 90}})), [] {},
         "Describe the selected photo or movie."},
        {"rotated and described", named(albumOf({{u"/p/a.jpg", u"", 90}, {u"/p/b.jpg", u"Sun", 270}})), [] {},
         "Press the globe button to build your gallery and publish it."},
        {"typing the first description", named(albumOf({{u"/p/a.jpg", u"", 0}, {u"/p/b.jpg", u"", 0}})),
         [this] {
             // Selecting the first entry loads it into the description field. Typing "Hi" with
             // focus there gives a two-letter, focused description, the NextPhotoTip state.
             clickEntry(0);
             description()->setFocus();
             QTest::keyClicks(description(), "Hi");
         },
         "Press Enter to go on to the next item."},
        {"two described", named(albumOf({{u"/p/a.jpg", u"Sea", 0}, {u"/p/b.jpg", u"Sun", 0}})),
         [this] {
             clickEntry(0);
             description()->setFocus();
         },
         "Press the globe button to build your gallery and publish it."},
        {"after a remove the field shows the next entry", named(albumOf({{u"/p/a.jpg", u"Sea", 0}, {u"/p/b.jpg", u"", 0}})),
         [this] {
             // Removing the described first entry brings the undescribed second one into the
             // field, so the hint asks for a description again.
             clickEntry(0);
             clickButton(1005);
         },
         "Describe the selected photo or movie."},
    };
    // openWindow runs once per case, so every case starts from a fresh window holding its own
    // album.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWindow(c.album);
        c.act();
        EXPECT_EQ(hintNow(), c.hint);
    }
}

TEST_F(GuidanceTest, APhoneTurnedUprightByItsOrientationIsNotADescription) {
    // Added from disk, the sideways photo is stored as ";90"; it is not described until the user types.
    const std::filesystem::path photo = folder() / "side.jpg";
    // The last argument, 90, is the turn the test expects back from listAngles and in the stored
    // text ";90".
    ASSERT_TRUE(testing_support::writeStoredPicture(photo, 30, 40, 90));
    core::Album named;
    named.albumName = u"Trip";
    openWindow(named);
    window->addFiles({QString::fromStdU16String(u16(photo))});
    ASSERT_EQ(listAngles(), std::vector<int>{90});
    // The item's text holds only the turn after a semicolon, with nothing before it, so the hint
    // still asks for a description.
    EXPECT_EQ(window->album().snapshot().itemText(u16(photo)), u";90");
    EXPECT_EQ(hintNow(), "Describe the selected photo or movie.");
    clickEntry(0);
    // Typing "Bay" and then moving focus to the list leaves one described item with the field
    // unfocused, which leads to the publish hint.
    QTest::keyClicks(description(), "Bay");
    list()->setFocus();
    EXPECT_EQ(hintNow(), "Press the globe button to build your gallery and publish it.");
}

TEST_F(GuidanceTest, TheHintTimerRunsEveryTwoSecondsAndIsQuietDuringAJob) {
    openWindow({});
    EXPECT_TRUE(window->statusHints().isRunning());
    // While a job runs, showHint leaves the label alone, so text written by the job stays visible.
    window->setJobRunning(true);
    control<QLabel>(1056)->setText("Uploading");
    EXPECT_EQ(hintNow(), "Uploading");
    window->setJobRunning(false);
    EXPECT_EQ(hintNow(), "Add your photos and movies to the list with the Add button.");

    // An upload stops the hints; "Clear list" starts them again, answered Yes or No.
    window->stopHintTimer();
    EXPECT_FALSE(window->statusHints().isRunning());
    // This menu command restarts the hint timer.
    runMenu(32776);
    EXPECT_TRUE(window->statusHints().isRunning());
    control<QLabel>(1056)->setText("Uploading");
    // The 3 s wait is longer than the two-second interval, so at least one tick must overwrite
    // "Uploading".
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() != "Uploading"; }, 3000));
}

// --- tooltips -----------------------------------------------------------------

TEST_F(GuidanceTest, ControlsWithAFunctionHaveTooltips) {
    openWindow({});
    const std::vector<std::pair<int, QString>> cases = {
        {1003, "Left click: turn the picture to the left. Right click: turn it to the right."},
        {1004, "Add photos and movies"},
        {1005, "Remove the selected items"},
        {1006, "Build the gallery and publish it"},
        {1007, "Options"},
        {1009, "Sort by file name"},
        {1010, "Move up"},
        {1011, "Move down"},
        {1000, ""},
        {1001, ""},
        {1034, ""},
    };
    // Controls listed with "" must have no tooltip at all.
    for (const auto& [id, tooltip] : cases) EXPECT_EQ(control(id)->toolTip(), tooltip) << id;
}

TEST_F(GuidanceTest, TooltipsAreCutTo79CharactersWithoutSplittingOne) {
    // The shared text table is copied first and restored at the end, so the overlong entries do
    // not reach later tests.
    const core::TextTable texts = core::appContext().textTable;
    core::appContext().textTable[u"UpHint"] = std::u16string(100, u'u');
    std::u16string faces;
    // Each emoji is a surrogate pair of two UTF-16 units. Cutting at 79 characters therefore keeps
    // 2 * 79 = 158 units and never splits a pair.
    for (int i = 0; i < 90; ++i) faces += u"\U0001F600";
    core::appContext().textTable[u"DownHint"] = faces;
    EXPECT_EQ(ui::tooltipText(1010), QString(79, u'u'));
    EXPECT_EQ(ui::tooltipText(1011), QString::fromStdU16String(faces.substr(0, 2 * 79)));
    // A control with no tooltip text gets an empty string.
    EXPECT_EQ(ui::tooltipText(1008), "");
    core::appContext().textTable = texts;
}

// --- information popup ------------------------------------------------------------

TEST_F(GuidanceTest, InfoTextGivesFileAndPictureSizes) {
    const auto photo = folder() / "Beach.JPG";
    ASSERT_TRUE(testing_support::makeTestPicture(photo, 48, 34));
    const QString photoPath = QString::fromStdU16String(u16(photo));
    const QString bytes = QString::number(std::filesystem::file_size(photo));
    testing_support::writeFile(folder() / "clip.mov", std::string(1234, 'x'));
    const QString moviePath = QString::fromStdU16String(u16(folder() / "clip.mov"));

    // For the picture, the passed 5 x 5 is ignored and the size is read from the file, 48 x 34.
    // For the movie, the passed 320 x 240 is reported as given. Lines are joined by "\r\n", and
    // the byte count is followed by "b".
    EXPECT_EQ(ui::infoText(photoPath, QSize(5, 5)).toStdString(),
              (photoPath + "\r\nSize: " + bytes + "b Width: 48 Height: 34").toStdString());
    EXPECT_EQ(ui::infoText(moviePath, QSize(320, 240)).toStdString(),
              (moviePath + "\r\nSize: 1234b Width: 320 Height: 240").toStdString());
    // A missing file reports -1 bytes, and the invalid default QSize is reported as 0 by 0.
    EXPECT_EQ(ui::infoText("/no/such.jpg", QSize()).toStdString(), "/no/such.jpg\r\nSize: -1b Width: 0 Height: 0");
}

TEST_F(GuidanceTest, SwitchedOffThePopupChangesNothing) {
    // The popup starts switched off, so a hover must change neither the selection, the popup nor
    // the hovered row.
    openWindow(albumOf({{u"/p/a.jpg", u"", 0}, {u"/p/b.jpg", u"", 0}}));
    EXPECT_FALSE(window->hoverInfo().isSwitchedOn());
    moveMouse(entryPoint(1));
    EXPECT_EQ(list()->selectedRow(), -1);
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(window->hoverInfo().lastHoveredRow(), -1);
}

TEST_F(GuidanceTest, ARightClickSwitchesThePopupOnAndItFollowsTheMouse) {
    const auto first = folder() / "first.jpg";
    const auto second = folder() / "second.jpeg";
    ASSERT_TRUE(testing_support::makeTestPicture(first, 64, 48));
    ASSERT_TRUE(testing_support::makeTestPicture(second, 34, 46));
    openWindow(albumOf({{u16(first), u"One", 0}, {u16(second), u"Two", 90}}));
    // The file "info" in the folder marks the popup as switched on; its presence is checked on
    // each switch.
    const auto marker = folder() / "info";

    // One right click switches the popup on, writes the marker, selects the clicked row and shows
    // the popup.
    rightClick(entryPoint(0));
    EXPECT_TRUE(window->hoverInfo().isSwitchedOn());
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(list()->selectedRow(), 0);
    EXPECT_TRUE(popup()->isVisible());

    // Only the height counts: far right on the second entry's line selects it.
    const QPoint onSecond(list()->viewport()->width() - 3, entryPoint(1).y());
    // A hover selects the row, so the window loads that entry just as a click would.
    moveMouse(onSecond);
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(window->hoverInfo().lastHoveredRow(), 1);
    EXPECT_EQ(description()->text(), "Two");  // the window shows the entry
    EXPECT_TRUE(popup()->isVisible());
    // The popup sits 10 pixels right of and 10 pixels below the pointer, in global coordinates.
    EXPECT_EQ(popup()->pos(), list()->viewport()->mapToGlobal(onSecond) + QPoint(10, 10));
    // An empty size is passed because for a picture infoText reads the size from the file itself.
    EXPECT_EQ(popup()->info(), ui::infoText(QString::fromStdU16String(u16(second)), {}));
    EXPECT_TRUE(popup()->info().endsWith("Width: 34 Height: 46")) << popup()->info().toStdString();
    EXPECT_EQ(popup()->findChild<QLabel*>("1005")->text(), "Right-click the list (or Menu) to close.");
    EXPECT_FALSE(popup()->findChild<QPlainTextEdit*>("1006")->isEnabled());

    // Leave hides the popup without switching it off. A move below the last entry then clears the
    // hovered row but keeps the selection.
    mouseLeaves();
    EXPECT_FALSE(popup()->isVisible());
    moveMouse(QPoint(5, list()->viewport()->height() - 2));  // below the entries
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(window->hoverInfo().lastHoveredRow(), -1);
    EXPECT_EQ(list()->selectedRow(), 1);

    // The state survives a restart through the marker file.
    openWindow(savedAlbum());
    // The reopened window finds the marker and starts switched on. A second right click switches
    // it off and deletes the marker, and the next window starts off.
    EXPECT_TRUE(window->hoverInfo().isSwitchedOn());
    moveMouse(entryPoint(0));
    EXPECT_EQ(list()->selectedRow(), 0);
    rightClick(entryPoint(0));
    EXPECT_FALSE(window->hoverInfo().isSwitchedOn());
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_FALSE(std::filesystem::exists(marker));
    openWindow(savedAlbum());
    EXPECT_FALSE(window->hoverInfo().isSwitchedOn());
}

TEST_F(GuidanceTest, TheMenuKeySwitchesThePopupBesideTheSelectedEntry) {
    const auto first = folder() / "first.jpg";
    const auto second = folder() / "second.jpg";
    ASSERT_TRUE(testing_support::makeTestPicture(first, 64, 48));
    ASSERT_TRUE(testing_support::makeTestPicture(second, 34, 46));
    openWindow(albumOf({{u16(first), u"One", 0}, {u16(second), u"Two", 0}}));
    window->activateWindow();
    clickEntry(0);
    list()->setFocus(Qt::TabFocusReason);
    // When opened from the keyboard, the popup sits 10 pixels right of and 10 pixels below the
    // bottom-left corner of the current entry's rectangle.
    const auto besideEntry = [&](int row) {
        return list()->viewport()->mapToGlobal(list()->visualItemRect(list()->item(row)).bottomLeft()) +
               QPoint(10, 10);
    };

    // Menu and Shift+F10 both toggle the popup. Each round switches it on and then off, so the
    // next round starts from off.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        SCOPED_TRACE(key);
        QTest::keyClick(list(), key, modifiers);
        ASSERT_TRUE(window->hoverInfo().isSwitchedOn());
        EXPECT_TRUE(std::filesystem::exists(folder() / "info"));
        EXPECT_TRUE(popup()->isVisible());
        EXPECT_EQ(popup()->pos(), besideEntry(list()->currentRow()));
        EXPECT_EQ(popup()->info(), ui::infoText(list()->currentItem()->text(), {}));

        // The arrow keys take it along.
        QTest::keyClick(list(), list()->currentRow() == 0 ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_TRUE(popup()->isVisible());
        EXPECT_EQ(popup()->pos(), besideEntry(list()->currentRow()));
        EXPECT_EQ(popup()->info(), ui::infoText(list()->currentItem()->text(), {}));

        QTest::keyClick(list(), key, modifiers);
        EXPECT_FALSE(window->hoverInfo().isSwitchedOn());
        EXPECT_FALSE(popup()->isVisible());
        EXPECT_FALSE(std::filesystem::exists(folder() / "info"));
    }

    // Leaving the list by the keyboard takes the popup away; it stays switched on.
    QTest::keyClick(list(), Qt::Key_Menu);
    // The popup is shown again before focus leaves the list by Tab.
    ASSERT_TRUE(popup()->isVisible());
    control(1034)->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_TRUE(window->hoverInfo().isSwitchedOn());
}

TEST_F(GuidanceTest, ThePopupShowsAMoviesSizeOnceItIsKnownWithNoRowTooltipOverIt) {
    const auto movie = folder() / "clip.avi";
    // The wait below expects the 96 x 64 size given here, which the popup learns only after the
    // movie's first picture is read.
    ASSERT_TRUE(testing_support::makeTestMovie(movie, {.width = 96, .height = 64, .seconds = 0.5}));
    openWindow(albumOf({{u16(movie), u"", 0}}));
    rightClick(entryPoint(0));
    ASSERT_TRUE(popup()->isVisible());
    // The size comes with the movie's first picture, after the popup was
    // filled; it shows while the popup stays up.
    EXPECT_TRUE(QTest::qWaitFor([this] { return popup()->info().endsWith("Width: 96 Height: 64"); }, 10000))
        << popup()->info().toStdString();
    // The popup must still be up after its text was refilled with the size.
    EXPECT_TRUE(popup()->isVisible());
    // The text is as dark as any text, though the edit is disabled.
    const QPalette colours = popup()->findChild<QPlainTextEdit*>("1006")->palette();
    // The disabled text colour is set equal to the active one, so the read-only edit's text is not
    // greyed.
    EXPECT_EQ(colours.color(QPalette::Disabled, QPalette::Text), colours.color(QPalette::Active, QPalette::Text));

    // The row's own tooltip (its path) would be drawn over the popup.
    const QPoint at = entryPoint(0);
    // sendEvent returns true when the viewport handles the event. The tooltip event is taken, so
    // the list's own path tooltip is not drawn.
    QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
    EXPECT_TRUE(QApplication::sendEvent(list()->viewport(), &help)) << "taken before the list shows the tooltip";
}

TEST_F(GuidanceTest, APopupSwitchedWithoutAWritableFolderStillSwitches) {
    openWindow(albumOf({{u"/p/a.jpg", u"", 0}}));
    // A folder named "info" makes the marker file impossible to write, yet switching on must still
    // work.
    std::filesystem::create_directory(folder() / "info");  // the marker's name is taken by a folder
    rightClick(entryPoint(0));
    EXPECT_TRUE(window->hoverInfo().isSwitchedOn());
    EXPECT_TRUE(popup()->isVisible());
}

// --- promotion line -------------------------------------------------------------

void setPromotions(std::initializer_list<std::pair<std::u16string, std::u16string>> entries) {
    // The whole container is replaced under the mutex. Tests rely on its iteration order to know
    // which entry a given index shows.
    std::lock_guard lock(core::appContext().promotionsMutex);
    core::appContext().promotions = {entries.begin(), entries.end()};
}

TEST_F(GuidanceTest, WithoutPromotionsBothLinksNameTheMaker) {
    openWindow({});
    auto* maker = control<ui::LinkLabel>(1057);
    auto* promotion = control<ui::LinkLabel>(1058);
    // With no promotions, both links share one target, and a tick leaves the promotion text empty.
    EXPECT_EQ(maker->target(), promotion->target());
    window->promotionLine().tick();
    EXPECT_EQ(promotion->text(), "");
    // The fixture records opened URLs in dialogs.opened instead of launching a browser.
    QTest::mouseClick(maker, Qt::LeftButton);
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0], QUrl(maker->target()));
    EXPECT_TRUE(maker->text().contains("Corvanta"));
}

TEST_F(GuidanceTest, EachTickShowsTheNextPromotionAndArmsTheTimerAgain) {
    setPromotions({{u"https://t.example/c?a=1&u=one", u"First"},
                   {u"https://t.example/c?a=2&u=two", u"Second"},
                   {u"https://t.example/c?a=3&u=three", u"Third"}});
    openWindow({});
    auto& line = window->promotionLine();
    auto* promotion = control<ui::LinkLabel>(1058);
    EXPECT_TRUE(line.isRunning());
    EXPECT_FALSE(promotion->text().isEmpty());  // one chosen by the clock

    int checks = 0;
    // setTickAction replaces the work each tick runs besides rotating; here it only counts calls,
    // one per tick.
    line.setTickAction([&] { ++checks; });
    // Each tick shows the entry at the index and then advances, wrapping at the end. Starting from
    // 1, four ticks show Second, Third, First, Second, and the target is the last one shown.
    line.setPromotionIndex(1);
    QStringList shown;
    for (int tick = 0; tick < 4; ++tick) {
        line.tick();
        shown << promotion->text();
        EXPECT_TRUE(line.isRunning());
    }
    EXPECT_EQ(shown, (QStringList{"Second", "Third", "First", "Second"}));
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(promotion->target(), "https://t.example/c?a=2&u=two");
    // The click lands 5 pixels from the right edge, still inside the label, and opens its target.
    QTest::mouseClick(promotion, Qt::LeftButton, {}, QPoint(promotion->width() - 5, promotion->height() / 2));
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0], QUrl("https://t.example/c?a=2&u=two"));

    // The list shrank under the index: the first entry is shown.
    setPromotions({{u"https://t.example/c?a=9&u=nine", u"Only"}});
    // Index 2 lies past the one-entry list, so showPromotion falls back to index 0.
    line.setPromotionIndex(2);
    line.showPromotion();
    EXPECT_EQ(promotion->text(), "Only");
    EXPECT_EQ(line.promotionIndex(), 0);
}

// --- the update check on the promotion timer ------------------------------------

TEST(PromotionTick, StartsTheUpdateCheckWhoseListTheLineShowsNext) {
    update_test::UpdateServer server;
    // The local server answers with one UTF-16LE line, and update.conf points the program at that
    // server.
    server.answer(testing_support::utf16le(u"77,http://p.test/x,Title X"));
    testing_support::TempDir program, config;
    testing_support::writeFile(program / "update.conf", "update-server = " + server.base() + "\n");
    // The old value is copied before setenv, because the pointer getenv returned may not survive
    // the change. The temporary config folder keeps the program's settings out of the real one.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    {
        // The inner scope destroys the application before the environment variable is restored.
        ui::Application application(program.path());
        application.startUp();
        ui::PromotionLine& line = application.mainWindow()->promotionLine();
        // This first tick starts the update check, and the wait ends once the server has seen a
        // request.
        line.tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.targets().empty(); }, 10000));

        // Once the check has stored the answer, the list holds its entry.
        const std::u16string key = u"https://track.corvanta.example/cgi-bin/c?a=77&u=http://p.test/x";
        // The key is the stored promotion address built from the answer's number and its link.
        int position = -1;
        // The check stores its result asynchronously. The map is polled under its mutex, and the
        // entry's position in iteration order is recorded.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const core::AppContext& context = core::appContext();
                std::lock_guard lock(context.promotionsMutex);
                const auto entry = context.promotions.find(key);
                if (entry == context.promotions.end()) return false;
                position = static_cast<int>(std::distance(context.promotions.begin(), entry));
                return true;
            },
            10000));
        // Pointing the index at that entry makes the next tick show the promotion from the answer.
        line.setPromotionIndex(position);
        line.tick();
        auto* link = application.mainWindow()->findChild<ui::LinkLabel*>("1058");
        EXPECT_EQ(link->text(), "Title X");
        EXPECT_EQ(link->target(), QString::fromStdU16String(key));
        // shutDown runs before the application goes out of scope.
        application.shutDown();
    }
    if (oldConfig) {
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // The promotions the check stored are cleared, so no later test sees them.
    std::lock_guard lock(core::appContext().promotionsMutex);
    core::appContext().promotions.clear();
}

}  // namespace
