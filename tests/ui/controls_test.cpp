// The program's own controls: bitmap buttons, link lines and the About box.
#include "app/app_context.h"
#include "app/text_table.h"
#include "support/test_support.h"
#include "ui/about_dialog.h"
#include "ui/dialog_units.h"
#include "ui/image_button.h"
#include "ui/link_label.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A button the size the main window gives them, showing bitmap 133.
class ImageButtonTest : public ::testing::Test {
protected:
    // The 35 x 32 geometry is set before the bitmap, so bitmapPosition and the grabbed image are
    // measured against that size. show() comes last, so grab() renders a visible, laid-out widget.
    void SetUp() override {
        button.setGeometry(0, 0, 35, 32);
        button.setBitmap(133);
        // Loads the same resource the button draws and converts it to RGB32, so its pixels compare
        // directly with grab(), which converts the button image the same way.
        bitmap = QImage(ui::bitmapResource(133)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(bitmap.isNull());
        button.show();
    }

    // Every pixel of the bitmap that is not the key colour, in button coordinates.
    std::vector<std::pair<QPoint, QRgb>> paintedPixels(QPoint at) const {
        // Keeps only the bitmap pixels that the button should draw, each moved by `at` into button
        // coordinates, so callers can check them one by one against a grab.
        std::vector<std::pair<QPoint, QRgb>> pixels;
        for (int y = 0; y < bitmap.height(); ++y) {
            for (int x = 0; x < bitmap.width(); ++x) {
                const QRgb pixel = bitmap.pixel(x, y);
                // Alpha is masked off on both sides because only the RGB part decides whether a
                // pixel is the key colour.
                if ((pixel & 0xFFFFFF) != (ui::kBitmapKeyColour & 0xFFFFFF)) pixels.push_back({at + QPoint(x, y), pixel});
            }
        }
        return pixels;
    }

    // grab() renders the widget into a pixmap; the RGB32 conversion matches the format of
    // `bitmap`, so whole pixel values can be compared.
    QImage grab() { return button.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    ui::ImageButton button;
    QImage bitmap;
};

TEST_F(ImageButtonTest, DrawsTheBitmapCentredWithTheKeyColourSeeThrough) {
    const QImage shown = grab();
    // Centring uses integer division. For example, a 16 x 16 bitmap would land at (9, 8), since
    // (35 - 16) / 2 = 9 and (32 - 16) / 2 = 8.
    const QPoint at((35 - bitmap.width()) / 2, (32 - bitmap.height()) / 2);
    EXPECT_EQ(button.bitmapPosition(bitmap.size()), at);
    // Each non-key pixel of the bitmap must appear unchanged at its shifted place in the grab.
    for (const auto& [point, colour] : paintedPixels(at)) ASSERT_EQ(shown.pixel(point), colour) << point.x() << "," << point.y();
    // No pixel anywhere in the grab may carry the key colour. This shows that key-coloured pixels
    // are left unpainted and are not copied onto the button.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) ASSERT_NE(shown.pixel(x, y) & 0xFFFFFF, ui::kBitmapKeyColour & 0xFFFFFF);
    }
}

TEST_F(ImageButtonTest, PressedShiftsTheBitmapOnePixel) {
    // setDown makes the button paint its pressed state without a real mouse press.
    button.setDown(true);
    const QImage pressed = grab();
    // Pressed, the expected place is the centred one plus (1, 1), and bitmapPosition must agree
    // with it.
    const QPoint at = QPoint((35 - bitmap.width()) / 2, (32 - bitmap.height()) / 2) + QPoint(1, 1);
    EXPECT_EQ(button.bitmapPosition(bitmap.size()), at);
    for (const auto& [point, colour] : paintedPixels(at)) ASSERT_EQ(pressed.pixel(point), colour);
}

TEST_F(ImageButtonTest, DisabledShowsTheDrawingEmbossedInGreys) {
    button.setEnabled(false);
    const QImage shown = grab();
    const QRgb light = button.palette().color(QPalette::Light).rgb();
    const QRgb dark = button.palette().color(QPalette::Dark).rgb();
    // The checked area is one column and one row larger than the bitmap, starting at the bitmap's
    // position.
    const QRect area(button.bitmapPosition(bitmap.size()), bitmap.size() + QSize(1, 1));
    int lightCount = 0, darkCount = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            // Greyness test: the sum of |red - blue| and |green - blue| may be at most 12. For
            // example, (128, 130, 124) gives 4 + 6 = 10 and passes, while (200, 200, 180) gives 40
            // and fails.
            ASSERT_LE(std::abs(qRed(pixel) - qBlue(pixel)) + std::abs(qGreen(pixel) - qBlue(pixel)), 12)
                << "coloured pixel at " << x << "," << y;
            lightCount += (pixel & 0xFFFFFF) == (light & 0xFFFFFF);
            darkCount += (pixel & 0xFFFFFF) == (dark & 0xFFFFFF);
        }
    }
    // Both palette colours must occur more than a few times, so stray matches alone cannot pass
    // the emboss check.
    EXPECT_GT(lightCount, 10);
    EXPECT_GT(darkCount, 20);
}

TEST(ImageButton, AMissingBitmapLeavesTheFrame) {
    ui::ImageButton button;
    button.setGeometry(0, 0, 35, 32);
    // An id with no bitmap behind it must leave the button pixel-identical to one that was never
    // given a bitmap.
    button.setBitmap(999);
    ui::ImageButton plain;
    plain.setGeometry(0, 0, 35, 32);
    EXPECT_EQ(button.grab().toImage(), plain.grab().toImage());
}

// linkAddress decides what a click opens: std::nullopt means nothing is opened.
TEST(LinkLabel, ChoosesWhatToOpen) {
    struct Case {
        QString text, target;
        std::optional<QString> opened;
    };
    // A non-empty target is opened in place of the text. A text with an '@' after its first
    // character gains a "mailto:" prefix. A five-character text with no target, or with the target
    // "short", opens nothing.
    const std::vector<Case> cases = {
        {"https://www.corvanta.example/", "", "https://www.corvanta.example/"},
        {"Corvanta", "https://site.example/", "https://site.example/"},
        {"x", "https://site.example/", "https://site.example/"},
        {"support@corvanta.example", "", "mailto:support@corvanta.example"},
        {"@corvanta", "", "@corvanta"},  // '@' only at the start: opened unchanged
        {"Hello", "", std::nullopt},      // five characters
        {"Hello", "short", std::nullopt},
        {"a@b.cd", "", "mailto:a@b.cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ui::linkAddress(c.text, c.target), c.opened);
    }

    // The opener lambda records addresses instead of launching them. The first click, on "Hello",
    // opens nothing, so `opened` ends with only the second click's address.
    ui::LinkLabel label;
    QStringList opened;
    label.setOpener([&](const QString& address) { opened << address; });
    label.setText("Hello");
    label.resize(100, 12);
    label.show();
    QTest::mouseClick(&label, Qt::LeftButton);
    label.setText("support@corvanta.example");
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"mailto:support@corvanta.example"});
}

TEST(LinkLabel, ShowsMarkupAsText) {
    // Promotion lines come from the update server: what looks like markup is shown as it stands.
    ui::LinkLabel link;
    // A QLabel in PlainText mode is the yardstick: equal size hints mean the link label laid the
    // tags and "<50%>" out as literal characters.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    for (QLabel* label : {static_cast<QLabel*>(&link), &plain}) label->setText("<b>Save</b> <50%> now");
    EXPECT_EQ(link.sizeHint(), plain.sizeHint());
}

TEST(LinkLabel, TurnsRedUnderThePointerAndBlueWithoutALeaveNotice) {
    ui::LinkLabel label;
    label.setText("www.corvanta.example");
    label.setGeometry(20, 20, 150, 12);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    EXPECT_EQ(label.colour(), ui::LinkLabel::kNormalColour);

    // The real pointer is moved as well as the synthetic move, because the return to normal colour
    // is found by polling the pointer position rather than by events.
    QCursor::setPos(label.mapToGlobal(QPoint(10, 5)));
    QTest::mouseMove(&label, QPoint(10, 5));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    // Hovering starts the poll, and within one second the label must switch to the hover colour.
    EXPECT_TRUE(label.polling());
    EXPECT_TRUE(QTest::qWaitFor([&] { return label.colour() == ui::LinkLabel::kHoverColour; }, 1000));

    // The pointer leaves with no event at all: the poll notices.
    QCursor::setPos(label.mapToGlobal(QPoint(10, 200)));
    // Once the pointer is away, the poll restores the normal colour, stops itself, and leaves that
    // colour in the palette's WindowText role.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label.colour() == ui::LinkLabel::kNormalColour; }, 1000));
    EXPECT_FALSE(label.polling());
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), ui::LinkLabel::kNormalColour);

    // "Hello" has no link address, so hovering it must not show the pointing-hand cursor.
    ui::LinkLabel shortText;
    shortText.setText("Hello");
    shortText.show();
    QTest::mouseMove(&shortText, QPoint(2, 2));
    EXPECT_NE(shortText.cursor().shape(), Qt::PointingHandCursor);
}

TEST(AboutDialog, ShowsTheTextsAndMailsTheContactAddress) {
    // The dialog takes its texts from the shared text table, so the table is loaded from the
    // program folder before the dialog is built.
    core::appContext().textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
    QStringList opened;
    // The second argument is the opener; here it records the address instead of starting a mail
    // program.
    ui::AboutDialog about(nullptr, [&](const QString& address) { opened << address; });
    EXPECT_EQ(about.windowTitle(), "About Pictavo");
    // 233 x 72 dialog units of the program's font (350 x 108 pixels at Arial 8 pt).
    EXPECT_EQ(about.size(), ui::dialogUnitSize(233, 72));
    // Children are found by object names equal to their numeric ids.
    EXPECT_EQ(about.findChild<QGroupBox*>("21002")->title(), "Developed by Corvanta");
    EXPECT_EQ(about.findChild<QLabel*>("21003")->text(), "Pictavo");
    EXPECT_EQ(about.findChild<QLabel*>("21005")->text(), "Version 2.01");
    EXPECT_EQ(about.findChild<QLabel*>("21004")->text(), "Copyright (C) Corvanta. All rights reserved.");
    auto* email = about.findChild<ui::LinkLabel*>("21006");
    ASSERT_NE(email, nullptr);
    // The link label's place is checked in dialog units, so it is compared in the same scaled way
    // as the dialog size.
    EXPECT_EQ(email->geometry(), ui::dialogUnitRect(68, 40, 120, 8));
    // Every text fits its label, and every label the group box.
    const QRect frame = about.findChild<QGroupBox*>("21002")->geometry();
    // findChildren also returns the link label, so the e-mail line gets the same fit and
    // containment checks.
    for (QLabel* label : about.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        EXPECT_TRUE(frame.contains(label->geometry()));
    }
    about.show();
    // The group caption sits on the frame's top line, not above the frame.
    auto* group = about.findChild<QGroupBox*>("21002");
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect caption = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    const QRect frameLine = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group);
    // The caption must straddle the frame's top line, starting above it and ending below it,
    // without being cut off at the group box's top edge.
    EXPECT_LT(caption.top(), frameLine.top());
    EXPECT_GT(caption.bottom(), frameLine.top());
    EXPECT_GE(caption.top(), 0);
    QTest::mouseClick(email, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"mailto:support@corvanta.example"});
    // The button named "1" closes the dialog, which must then report Accepted.
    QTest::mouseClick(about.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
