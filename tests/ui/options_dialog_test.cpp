// The Options dialog driven like a user: what it shows from "options.cfg",
// what Save stores after parsing and correcting, and that every other way of
// leaving it stores nothing.
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "ui/mnemonics.h"
#include "ui/options_dialog.h"
#include "ui/template_preview.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTimer>

using namespace window_testing;

namespace {

// Every test gets a fresh temporary folder, and the dialog under test is built on that folder
// together with the scripted dialogs. Tests that loop call open() again, and each call builds a
// new dialog in place of the last one.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This runs before every test body, so the text table is already in the application
        // context before open() builds any dialog.
        core::appContext().textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
    }

    // The settings as a user would have saved them before, with the templates
    // "Slate" and "Paper" (only Paper has a preview picture).
    void storeSettings(const core::Settings& settings) {
        // ASSERT_TRUE inside a void helper ends only this helper on failure. The calling test
        // keeps running, and the failure is still recorded.
        ASSERT_TRUE(core::saveSettings(folder.path(), settings));
    }
    void makeTemplates() {
        // create_directories also makes the missing "html" parent. One folder per template is all
        // the template list needs to find them.
        std::filesystem::create_directories(folder / "html" / "Slate");
        std::filesystem::create_directories(folder / "html" / "Paper");
        // The picture is 200 x 100, which is 2:1. ThePreviewShowsTheChosenTemplateFitted derives
        // its expected rectangle from exactly these numbers.
        ASSERT_TRUE(testing_support::makeTestPicture(folder / "html" / "Paper" / "preview.jpg", 200, 100));
    }

    void open() {
        // The new dialog is constructed before the assignment destroys the old one. Each open()
        // therefore starts from whatever "options.cfg" holds at that moment.
        dialog = std::make_unique<ui::OptionsDialog>(folder.path(), dialogs);
        dialog->show();
        // Processing the pending events lets show() finish laying out the dialog, so tests can
        // measure geometry and focus straight after open().
        QCoreApplication::processEvents();
    }

    template <typename Widget = QWidget>
    Widget* control(int id) const {
        // Controls are found by an object name equal to their decimal id, for example 1041 becomes
        // "1041".
        auto* widget = dialog->findChild<Widget*>(QString::number(id));
        // This check is non-fatal because ASSERT cannot be used in a function that returns a
        // value. The id is streamed into the failure message so the missing control can be
        // identified.
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }
    QLineEdit* edit(int id) const { return control<QLineEdit>(id); }
    QComboBox* list(int id) const { return control<QComboBox>(id); }

    // Replaces an edit's text as the user does: select all, type.
    void type(int id, const QString& text) {
        QLineEdit* field = edit(id);
        field->setFocus();
        field->selectAll();
        // keyClicks sends real key events. Because selectAll ran first, the typed text replaces
        // the old text instead of being added to it.
        QTest::keyClicks(field, text);
    }

    // Each call reads the file again, so the result reflects whatever the last Save wrote.
    core::Settings saved() const { return core::loadSettings(folder.path()); }
    // The raw bytes are kept for tests that must prove the file was not written at all, not merely
    // that it loads to the same values.
    std::string savedBytes() const { return testing_support::readFile(folder / "options.cfg"); }

    // Members are destroyed in reverse order of declaration, so the dialog goes first, before the
    // scripted dialogs and the folder it was built with.
    testing_support::TempDir folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<ui::OptionsDialog> dialog;
};

// A caption as the user reads it: without its mnemonic marks.
QString shown(const QString& caption) {
    // "&&" is parked as \x01, single marks are removed, and then \x01 turns back into "&".
    // Example: "R&ows && columns" becomes "Rows \x01 columns" and then "Rows & columns".
    return QString(caption).replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
}

TEST_F(OptionsDialogTest, ControlsHaveTheirCaptionsAndRoomForTheirContent) {
    core::Settings stored;
    stored.publishCgi = u"http://127.0.0.1:18201/upload";
    stored.password = u"abcdefghij0123456789";
    storeSettings(stored);
    open();
    // The dialog itself is identified by an id-style object name, just like its controls.
    EXPECT_EQ(dialog->objectName(), "146");
    EXPECT_EQ(dialog->windowTitle(), "Options");
    const struct {
        int id;
        QString caption;
    } captions[] = {{1024, "Gallery page"}, {1031, "Large pictures"}, {1015, "Quality"},
                    {1053, "Private"},      {1009, "Save"},           {1029, "Cancel"}};
    // A QCheckBox is a QAbstractButton, so "Private" (1053) is read through the button branch. A
    // label, a button and a group box are mutually exclusive, so at most one branch sets the
    // caption.
    for (const auto& c : captions) {
        SCOPED_TRACE(c.id);
        QWidget* widget = control(c.id);
        ASSERT_NE(widget, nullptr);
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) caption = group->title();
        EXPECT_EQ(shown(caption), c.caption);
    }
    EXPECT_EQ(edit(1041)->echoMode(), QLineEdit::Password);
    QStringList buttons;
    // findChildren returns the buttons in creation order. So this check also fixes that Save comes
    // before Cancel and that there are no other push buttons.
    for (auto* button : dialog->findChildren<QPushButton*>()) buttons << shown(button->text());
    EXPECT_EQ(buttons, (QStringList{"Save", "Cancel"}));  // no OK button
    QStringList largeChoices;
    for (int i = 0; i < list(1049)->count(); ++i) largeChoices << list(1049)->itemText(i);
    // The list's indexes match the stored large-picture values: other tests select
    // storedValue(ResizeImg) and expect index 1, "Resize".
    EXPECT_EQ(largeChoices, (QStringList{"Original size", "Resize", "No large picture"}));

    // The whole address and a password of 20 characters are in view.
    const auto fits = [](QLineEdit* field, const QString& text) {
        QStyleOptionFrame option;
        option.initFrom(field);
        // The room is the style's content rectangle of the edit, not its full width. The 4 pixels
        // of slack keep text from touching the inner edge.
        const int room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width();
        return field->fontMetrics().horizontalAdvance(text) + 4 <= room;
    };
    EXPECT_TRUE(fits(edit(1040), "http://127.0.0.1:18201/upload")) << edit(1040)->width();
    // The style's own password character is used, because 20 of them are what a 20-character
    // password actually shows.
    const QChar dot(dialog->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit(1041)));
    EXPECT_TRUE(fits(edit(1041), QString(20, dot))) << edit(1041)->width();

    // No group's frame runs through a field: each field lies inside one group or outside all.
    for (QWidget* field : dialog->findChildren<QWidget*>()) {
        // Only input controls are checked. Labels and buttons may sit anywhere relative to the
        // frames.
        if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QComboBox*>(field) && !qobject_cast<QCheckBox*>(field)) {
            continue;
        }
        const QRect place(field->mapTo(dialog.get(), QPoint(0, 0)), field->size());
        for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
            SCOPED_TRACE(field->objectName().toStdString() + " in " + group->objectName().toStdString());
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            // The label sub-control is included so the style computes the frame rectangle as it is
            // drawn with a title.
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect frame = group->style()
                                    ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group)
                                    .translated(group->mapTo(dialog.get(), QPoint(0, 0)));
            // The frame is shrunk by one pixel on each side. A field touching the frame line
            // therefore fails both conditions and counts as crossing it.
            const QRect inside = frame.adjusted(1, 1, -1, -1);
            EXPECT_TRUE(inside.contains(place) || !frame.intersects(place));
        }
    }
}

TEST(Mnemonics, EachCaptionGetsAFreeLetterWordStartsFirst) {
    // Trace: "Small pictures" finds S taken and takes p, the next word start. "Password" has no
    // free word start, so it falls to its first free letter, a. "Rows & columns" gets o because R
    // (taken by the r in Private) and c are used, and its literal "&" is doubled. "S" has no free
    // letter and stays unchanged. Letters are therefore compared without regard to case.
    EXPECT_EQ(ui::withMnemonics({"Save", "Cancel", "Small pictures", "Medium pictures", "Password", "Private",
                                 "Rows & columns", "S", ""}),
              (QStringList{"&Save", "&Cancel", "Small &pictures", "&Medium pictures", "P&assword", "P&rivate",
                           "R&ows && columns", "S", ""}));
}

TEST_F(OptionsDialogTest, AltAndACaptionsLetterReachesItsControl) {
    open();
    // Something is typed first, so the final Alt+S has a change that Save must store.
    type(1052, "alt@example.org");
    // Distinct letters on every caption that has one.
    QStringList letters;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) caption = group->title();
        // Replacing "&&" with "__" keeps an escaped ampersand from being read as a mark, while
        // every index stays where it was.
        const qsizetype mark = QString(caption).replace("&&", "__").indexOf(u'&');
        if (mark >= 0) letters << caption.mid(mark + 1, 1).toLower();
    }
    // Fourteen captions carry a mark. Together with the set check below, this proves there are
    // fourteen distinct letters.
    EXPECT_EQ(letters.size(), 14);
    EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size()) << letters.join(',').toStdString();

    // The label's mnemonic moves focus to its buddy edit. It does not activate the label.
    QTest::keyClick(dialog.get(), Qt::Key_P, Qt::AltModifier);  // "&Password"
    EXPECT_EQ(dialog->focusWidget(), edit(1041));
    QTest::keyClick(dialog.get(), Qt::Key_S, Qt::AltModifier);  // "&Save", pressed as a click is shown
    // The click happens only after its visible press, so the test polls for up to 2 seconds
    // instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog->isVisible(); }, 2000));
    EXPECT_EQ(saved().userEmail, u"alt@example.org");
}

TEST_F(OptionsDialogTest, EveryCaptionFitsItsControl) {
    open();
    // All captions are measured with the dialog's font, which assumes no control sets a font of
    // its own.
    const QFontMetrics metrics(dialog->font());
    const QStyle* style = dialog->style();
    int checked = 0;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        QString caption;
        int room = widget->width();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            caption = label->text();
            // A label's contents rectangle leaves out its margins and frame, so it is the real
            // space for the text.
            room = label->contentsRect().width();
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            caption = box->text();
            // A check box's text shares its width with the indicator and the gap after it.
            room -= style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            caption = button->text();
            room -= 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            caption = group->title();
            room -= 16;  // the frame's corners on both sides of the title
        } else {
            continue;
        }
        SCOPED_TRACE(widget->objectName().toStdString() + " " + caption.toStdString());
        // Captions are measured as displayed, without their "&" marks, because those marks take no
        // width on screen.
        EXPECT_LE(metrics.horizontalAdvance(shown(caption)), room);
        ++checked;
    }
    EXPECT_EQ(checked, 5 + 15 + 1 + 2);  // groups, labels, check box, buttons
}

TEST_F(OptionsDialogTest, ShowsTheStoredSettings) {
    makeTemplates();
    core::Settings stored;
    stored.rowsNum = 6;
    stored.largeWidth = 1280;
    stored.largeImageMode = core::storedValue(core::LargeImageMode::ResizeImg);
    stored.templateIndex = 1;  // sorted: Paper, Slate
    stored.publishCgi = u"https://gallery.example/cgi-bin/upload";
    stored.userEmail = u"anna@example.org";
    stored.password = u"s\u00e9cret";
    stored.privateGallery = 1;
    storeSettings(stored);
    open();

    EXPECT_EQ(edit(1026)->text(), "6");
    // colsNum was not set in the stored settings and shows its default, 3.
    EXPECT_EQ(edit(1028)->text(), "3");
    EXPECT_EQ(edit(1033)->text(), "1280");
    EXPECT_EQ(edit(1040)->text(), "https://gallery.example/cgi-bin/upload");
    EXPECT_EQ(edit(1052)->text(), "anna@example.org");
    EXPECT_EQ(edit(1041)->text(), QString::fromUtf16(u"s\u00e9cret"));
    // The password edit is in Password echo mode, so what is displayed differs from the text it
    // holds.
    EXPECT_NE(edit(1041)->displayText(), edit(1041)->text());  // hidden on screen
    EXPECT_TRUE(control<QCheckBox>(1053)->isChecked());
    EXPECT_EQ(list(1049)->currentIndex(), 1);
    // The stored mode is ResizeImg, so the large width, height and quality edits start enabled.
    for (int id : {1033, 1036, 1038}) EXPECT_TRUE(edit(id)->isEnabled()) << id;
    ASSERT_EQ(list(1030)->count(), 2);
    EXPECT_EQ(list(1030)->itemText(0), "Paper");
    EXPECT_EQ(list(1030)->currentText(), "Slate");
}

TEST_F(OptionsDialogTest, TheLargeEditsFollowTheLargePictureChoice) {
    open();
    EXPECT_EQ(list(1049)->currentIndex(), 0);
    // The order 1, 2, 0, 1 switches into and out of Resize from both other choices.
    for (int choice : {1, 2, 0, 1}) {
        list(1049)->setCurrentIndex(choice);
        for (int id : {1033, 1036, 1038}) EXPECT_EQ(edit(id)->isEnabled(), choice == 1) << choice << " " << id;
        // The medium-width edit does not depend on the large-picture choice.
        EXPECT_TRUE(edit(1018)->isEnabled());
    }
}

TEST_F(OptionsDialogTest, ThePreviewShowsTheChosenTemplateFitted) {
    makeTemplates();
    open();
    auto* preview = control<ui::TemplatePreview>(1043);
    // With the default templateIndex of 0 and the sorted list Paper, Slate, Paper is the template
    // selected.
    ASSERT_EQ(list(1030)->currentText(), "Paper");
    // drawnRect is recorded during painting. repaint() paints at once, so it is current when read.
    preview->repaint();
    // 200 x 100 fitted into the box inside the border: full width, centred down.
    const QRect box = preview->contentsRect();
    // The 2:1 picture fills the full width. For example, a box 300 wide gives a height of 150,
    // centred vertically by half the leftover height.
    const int height = box.width() * 100 / 200;
    EXPECT_EQ(preview->drawnRect(), QRect(box.left(), box.top() + (box.height() - height) / 2, box.width(), height));

    list(1030)->setCurrentIndex(1);  // Slate has no preview picture
    preview->repaint();
    EXPECT_TRUE(preview->drawnRect().isEmpty());
    const QImage blank = preview->grab().toImage();
    // With no picture to draw, the middle of the box shows a plain grey of 128, 128, 128.
    EXPECT_EQ(blank.pixelColor(box.center()), QColor(128, 128, 128));

    // Decoded anew on every paint: a preview written now shows at the next one.
    ASSERT_TRUE(testing_support::makeTestPicture(folder / "html" / "Slate" / "preview.jpg", 50, 100));
    preview->repaint();
    // The 50 x 100 picture is taller than wide, so it is fitted by height: width = box height * 50
    // / 100.
    EXPECT_EQ(preview->drawnRect().size(), QSize(box.height() * 50 / 100, box.height()));
}

// One number typed into its edit, and what Save stores for it.
struct Correction {
    int edit;
    const char* typed;
    // This is a pointer to a member, so one table can name different int32_t fields of Settings.
    // The test reads them with saved().*c.field.
    int32_t core::Settings::*field;
    int32_t stored;
};

TEST_F(OptionsDialogTest, SaveParsesAndCorrectsEachNumber) {
    // Out-of-range or unparsable numbers fall back to fixed values. Thumb width 9 becomes 150
    // while 10 stays; thumb quality 4 or 101 becomes 70 while 5 and 100 stay. "77%" keeps its
    // leading 77. Rows and columns fall back to 1. A width of 99999 is kept.
    const Correction cases[] = {
        {1011, "0", &core::Settings::thumbWidth, 150},     {1011, "9", &core::Settings::thumbWidth, 150},
        {1011, "10", &core::Settings::thumbWidth, 10},     {1014, "-5", &core::Settings::thumbHeight, 150},
        {1016, "101", &core::Settings::thumbQuality, 70},  {1016, "4", &core::Settings::thumbQuality, 70},
        {1016, "5", &core::Settings::thumbQuality, 5},     {1016, "100", &core::Settings::thumbQuality, 100},
        {1018, "2", &core::Settings::imageWidth, 400},     {1021, "x", &core::Settings::imageHeight, 300},
        {1023, "101", &core::Settings::imageQuality, 80},  {1023, "77%", &core::Settings::imageQuality, 77},
        {1033, "3", &core::Settings::largeWidth, 1024},    {1036, "0", &core::Settings::largeHeight, 300},
        {1038, "4", &core::Settings::largeQuality, 100},   {1038, "101", &core::Settings::largeQuality, 100},
        {1026, "0", &core::Settings::rowsNum, 1},          {1028, "many", &core::Settings::colsNum, 1},
        {1026, "25", &core::Settings::rowsNum, 25},        {1018, "99999", &core::Settings::imageWidth, 99999},
    };
    for (const Correction& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " " + c.typed);
        core::Settings stored;
        // ResizeImg keeps the large edits enabled, so keys typed into 1033, 1036 and 1038 reach
        // them.
        stored.largeImageMode = core::storedValue(core::LargeImageMode::ResizeImg);
        // The defaults are stored again on every pass, so a case never starts from what the
        // previous case saved.
        storeSettings(stored);
        open();
        type(c.edit, c.typed);
        control<QPushButton>(1009)->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(saved().*c.field, c.stored);
    }
}

TEST_F(OptionsDialogTest, ALargeWidthBelowTenLeavesTheMediumWidthAsEntered) {
    open();
    // The list index is the stored value of the mode, here ResizeImg.
    list(1049)->setCurrentIndex(core::storedValue(core::LargeImageMode::ResizeImg));
    type(1018, "640");
    type(1033, "3");
    control<QPushButton>(1009)->click();
    EXPECT_EQ(saved().imageWidth, 640);
    // Correcting the large width to 1024 leaves the medium width exactly as typed.
    EXPECT_EQ(saved().largeWidth, 1024);
}

TEST_F(OptionsDialogTest, DisabledLargeEditsAreStillCorrectedAndSaved) {
    core::Settings stored;
    stored.largeWidth = 3;
    stored.largeHeight = 2;
    // The stored values are 3, 2 and 500. Save brings them to 1024, 300 and 100, even though NoImg
    // keeps their edits disabled.
    stored.largeQuality = 500;
    stored.largeImageMode = core::storedValue(core::LargeImageMode::NoImg);
    storeSettings(stored);
    open();
    ASSERT_FALSE(edit(1033)->isEnabled());
    control<QPushButton>(1009)->click();
    const core::Settings result = saved();
    EXPECT_EQ(result.largeWidth, 1024);
    EXPECT_EQ(result.largeHeight, 300);
    EXPECT_EQ(result.largeQuality, 100);
    EXPECT_EQ(result.largeImageMode, core::storedValue(core::LargeImageMode::NoImg));
}

TEST_F(OptionsDialogTest, SaveStoresTextsSelectionsAndTheCheckBox) {
    makeTemplates();
    open();
    type(1040, "https://pics.example/cgi-bin/up");
    type(1052, "bo@example.org");
    // Seventy characters are typed, and the check below expects only the first 63 to be stored.
    type(1041, QString(70, u'p'));  // longer than the file keeps
    // The click lands 5 pixels in from the left at mid-height, on the check box indicator, the way
    // a user clicks it.
    QTest::mouseClick(control(1053), Qt::LeftButton, {}, QPoint(5, control(1053)->height() / 2));
    // Index 1 is Slate in the sorted list Paper, Slate.
    list(1030)->setCurrentIndex(1);
    list(1049)->setCurrentIndex(core::storedValue(core::LargeImageMode::NoImg));
    control<QPushButton>(1009)->click();

    const core::Settings result = saved();
    EXPECT_EQ(result.publishCgi, u"https://pics.example/cgi-bin/up");
    EXPECT_EQ(result.userEmail, u"bo@example.org");
    EXPECT_EQ(result.password, std::u16string(63, u'p'));
    EXPECT_EQ(result.privateGallery, 1);
    EXPECT_EQ(core::templateName(result), u"Slate");
    EXPECT_EQ(result.largeImageMode, core::storedValue(core::LargeImageMode::NoImg));
    // Unchanged numbers are stored as they were shown.
    EXPECT_EQ(result.thumbWidth, 100);
    EXPECT_EQ(result.colsNum, 3);
}

TEST_F(OptionsDialogTest, OnlySaveWritesTheFileEnterClosesWithoutSaving) {
    core::Settings stored;
    // Any Save would rewrite thumbWidth 0 as 150, so a save that should not have happened always
    // changes the file's bytes.
    stored.thumbWidth = 0;  // a value Save would correct
    stored.userEmail = u"kept@example.org";
    storeSettings(stored);
    const std::string before = savedBytes();

    struct Way {
        const char* name;
        std::function<void()> leave;
        bool saves;
    };
    // The saving ways come last. Every way still stores the settings again and opens a fresh
    // dialog before it runs.
    const std::vector<Way> ways = {
        {"Escape", [&] { QTest::keyClick(edit(1052), Qt::Key_Escape); }, false},
        {"Cancel", [&] { control<QPushButton>(1029)->click(); }, false},
        {"Enter on Cancel",
         [&] {
             control(1029)->setFocus();
             QTest::keyClick(control(1029), Qt::Key_Return);
         },
         false},
        {"the close box", [&] { dialog->close(); }, false},
        // Enter is the dialog's OK command, which transfers nothing.
        {"Enter in an edit", [&] { QTest::keyClick(edit(1052), Qt::Key_Return); }, false},
        {"Enter on the keypad", [&] { QTest::keyClick(edit(1026), Qt::Key_Enter, Qt::KeypadModifier); }, false},
        {"Enter in a drop-down list", [&] { QTest::keyClick(list(1049), Qt::Key_Return); }, false},
        {"Save", [&] { QTest::mouseClick(control(1009), Qt::LeftButton); }, true},
        {"Enter on Save",
         [&] {
             control(1009)->setFocus();
             QTest::keyClick(control(1009), Qt::Key_Return);
         },
         true},
        {"Space on Save",
         [&] {
             control(1009)->setFocus();
             QTest::keyClick(control(1009), Qt::Key_Space);
         },
         true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        storeSettings(stored);
        open();
        type(1052, "entered@example.org");
        way.leave();
        EXPECT_FALSE(dialog->isVisible());
        // Only the ways that save end with Accepted. Every other way, including Enter, ends the
        // dialog as Rejected.
        EXPECT_EQ(dialog->result(), way.saves ? QDialog::Accepted : QDialog::Rejected);
        if (way.saves) {
            EXPECT_EQ(saved().userEmail, u"entered@example.org");
            // The stored thumbWidth of 0 was never edited, yet it comes back as 150, so Save
            // corrects every field, not just the changed ones.
            EXPECT_EQ(saved().thumbWidth, 150);
        } else {
            EXPECT_EQ(savedBytes(), before);
        }
    }
}

TEST_F(OptionsDialogTest, AnUploadAddressPublishingCouldNotUseIsRefusedBeforeSaving) {
    storeSettings({});
    const std::string before = savedBytes();
    const struct {
        const char* address;
        const char* message;  // empty: saved
    } cases[] = {
        {"http://gallery.example:99999/cgi-bin/upload",
         "The port in the upload address must be a number from 1 to 65535."},
        {"gallery.example/cgi-bin/upload", "The upload address must begin with http:// or https://."},
        {"http://gal lery.example/up", "The upload address is not a valid web address."},
        {"http://127.0.0.1:18201/cgi-bin/upload", ""},
        {"", ""},  // no server: nothing to publish to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        storeSettings({});
        dialogs.messages.clear();
        open();
        type(1040, c.address);
        // keyClicks with an empty string sends no keys and would leave the old text selected, so
        // the edit is cleared explicitly.
        if (QString(c.address).isEmpty()) edit(1040)->clear();
        QTest::mouseClick(control(1009), Qt::LeftButton);
        if (*c.message) {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_TRUE(dialogs.messages[0].startsWith(c.message)) << dialogs.messages[0].toStdString();
            // The message ends with a line holding the refused address exactly as typed.
            EXPECT_TRUE(dialogs.messages[0].endsWith(QString("\n") + c.address));
            // The dialog stays open on the address, and nothing typed is lost.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->focusWidget(), edit(1040));
            EXPECT_EQ(edit(1040)->text(), c.address);
            EXPECT_EQ(savedBytes(), before);
            // The refused dialog is closed without saving before the next case opens a new one.
            dialog->reject();
        } else {
            EXPECT_TRUE(dialogs.messages.isEmpty());
            EXPECT_FALSE(dialog->isVisible());
            // An empty address is accepted and stored as an empty string.
            EXPECT_EQ(saved().publishCgi, QString(c.address).toStdU16String());
        }
    }
}

TEST_F(OptionsDialogTest, AnUnknownLargePictureChoiceOpensUnselectedAndSavesMinusOne) {
    core::Settings stored;
    // 7 matches none of the list's choices.
    stored.largeImageMode = 7;
    storeSettings(stored);
    open();
    EXPECT_EQ(list(1049)->currentIndex(), -1);
    for (int id : {1033, 1036, 1038}) EXPECT_FALSE(edit(id)->isEnabled()) << id;
    control<QPushButton>(1009)->click();
    // Saving writes the list's -1, not the 7 that was stored.
    EXPECT_EQ(saved().largeImageMode, -1);
}

TEST_F(OptionsDialogTest, WithoutTemplatesNothingIsSelectedAndSaveStoresMinusOne) {
    // Settings{} holds templateIndex 0, yet with no templates listed Save writes -1.
    storeSettings({});  // templateIndex 0, but there is no html folder
    open();
    EXPECT_EQ(list(1030)->count(), 0);
    EXPECT_TRUE(control<ui::TemplatePreview>(1043)->picturePath().empty());
    control<QPushButton>(1009)->click();
    EXPECT_EQ(saved().templateIndex, -1);
}

TEST_F(OptionsDialogTest, ASaveThatFailsSaysSoAndKeepsTheDialogOpen) {
    // The program folder's place is taken by a file: nothing can be written there.
    testing_support::writeFile(folder / "blocked", "");
    // This dialog is built directly on the blocked path instead of through open(), because open()
    // always uses the folder itself.
    dialog = std::make_unique<ui::OptionsDialog>(folder / "blocked", dialogs);
    dialog->show();
    type(1041, "hunter22");
    control<QPushButton>(1009)->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("The options could not be saved.")) << dialogs.messages[0].toStdString();
    // The message must not contain the password that was typed.
    EXPECT_FALSE(dialogs.messages[0].contains("hunter22"));
}

TEST_F(WindowTest, TheOptionsButtonAndMenuOpenTheDialogOnTheStoredSettings) {
    core::Settings stored;
    stored.colsNum = 5;
    ASSERT_TRUE(core::saveSettings(folder().path(), stored));
    openWindow({});
    // The same check runs through button 1007 and through menu command 32773.
    for (const auto& open : std::vector<std::function<void()>>{[&] { clickButton(1007); }, [&] { runMenu(32773); }}) {
        QString shownColumns;
        // The dialog runs modally, so open() blocks. This zero-delay timer, queued first, runs
        // inside the dialog's loop and drives it from there.
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<ui::OptionsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            shownColumns = options->findChild<QLineEdit*>("1028")->text();
            options->findChild<QLineEdit*>("1028")->setText("7");
            // save() is called directly. The test relies on it ending the dialog so that open()
            // returns.
            options->save();
        });
        open();
        EXPECT_EQ(shownColumns, "5");
        EXPECT_EQ(core::loadSettings(folder().path()).colsNum, 7);
        // The file is reset to 5 columns so the second way starts from the same state.
        stored.colsNum = 5;
        ASSERT_TRUE(core::saveSettings(folder().path(), stored));
    }
}

}  // namespace
