// The window by keyboard alone: every Tab stop shows the focus, Return and
// Space press a focused button, the menus have mnemonics, and Escape after
// Alt leaves the menu bar instead of closing the program. The album list
// keeps file names in view.
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "window_fixture.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

using namespace window_testing;

namespace {

TEST_F(WindowTest, EveryTabStopShowsTheKeyboardFocus) {
    openWindow(albumOf({{u"/a.jpg", u"", 0}}));
    window->activateWindow();
    clickEntry(0);  // the description field takes part only with an entry selected
    control<QLabel>(1058)->setText("A promotion");  // an empty promotion line is no Tab stop
    control(1034)->setFocus();
    // Tab from the album name once round the window: each control looks
    // different while it holds the focus than just before it got it.
    QSet<QWidget*> visited;
    for (int stop = 0; stop < 13; ++stop) {
        QWidget* from = QApplication::focusWidget();
        ASSERT_NE(from, nullptr);
        QWidget* next = from->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled() || !next->isVisible()) {
            next = next->nextInFocusChain();
        }
        const QImage without = next->grab().toImage();
        QTest::keyClick(from, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next);
        SCOPED_TRACE(next->objectName().toStdString());
        EXPECT_NE(next->grab().toImage(), without);
        visited.insert(next);
    }
    EXPECT_EQ(visited.size(), 13);  // both link lines too, and round to the album name
}

TEST_F(WindowTest, ReturnAndSpacePressAFocusedButton) {
    openWindow(albumOf({{u"/a.jpg", u"a", 0}, {u"/b.jpg", u"b", 0}, {u"/c.jpg", u"c", 0}}));
    window->activateWindow();
    clickEntry(2);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        control(1010)->setFocus(Qt::TabFocusReason);
        const int before = list()->selectedRow();
        QTest::keyClick(control(1010), key);  // up, not on to the next entry
        EXPECT_EQ(list()->selectedRow(), std::max(before - 1, 0));
    }
    EXPECT_EQ(listPaths(), (QStringList{"/c.jpg", "/a.jpg", "/b.jpg"}));
}

TEST_F(WindowTest, TheLinkLinesOpenWithEnterOrSpace) {
    openWindow({});
    window->activateWindow();
    auto* maker = control<ui::LinkLabel>(1057);
    auto* promotion = control<ui::LinkLabel>(1058);
    promotion->setText("Slidewright \u2013 photo slide shows");
    promotion->setTarget("https://track.example/cgi-bin/c?a=9&u=https://www.example/slidewright.html");
    control(1006)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control(1006), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), maker);
    QTest::keyClick(maker, Qt::Key_Return);
    QTest::keyClick(maker, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), promotion);
    QTest::keyClick(promotion, Qt::Key_Space);
    EXPECT_EQ(dialogs.opened, (QList<QUrl>{QUrl("https://www.corvanta.example/"), QUrl(promotion->target())}));
    EXPECT_TRUE(list()->selectedItems().isEmpty()) << "Enter on a link does not move on in the list";

    // Without a promotion yet, the empty line is no Tab stop.
    promotion->clear();
    maker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(maker, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), promotion);
}

TEST_F(WindowTest, MenusHaveMnemonicsAndEscapeAfterAltKeepsTheWindow) {
    openWindow({});
    window->activateWindow();
    QWidget* name = control(1034);
    name->setFocus();
    auto* menuBar = control<QMenuBar>(128);
    QStringList titles;
    for (QAction* menu : menuBar->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Help"}));

    // Alt+F opens File; Escape closes it and leaves the menu bar active, as
    // on Windows; a second Escape gives the focus back. The window stays.
    QTest::keyClick(name, Qt::Key_F, Qt::AltModifier);
    QMenu* file = menuBar->actions()[0]->menu();
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
    QTest::keyClick(file, Qt::Key_Escape);
    EXPECT_FALSE(file->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), menuBar);
    QTest::keyClick(menuBar, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_TRUE(window->isVisible());

    // Alt alone enters the menu bar; Escape leaves it and the window stays.
    QTest::keyPress(name, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(name, Qt::Key_Alt);
    ASSERT_EQ(QApplication::focusWidget(), menuBar);
    QTest::keyClick(menuBar, Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), name);
    EXPECT_TRUE(window->isVisible());
    // Escape on its own still closes the window.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, LongPathsKeepTheFileNameInViewAndShowTheWholePathAsTooltip) {
    const std::u16string path = u"/home/someone/pictures/holidays/2024/summer/many/more/folders/IMG_42.jpg";
    openWindow(albumOf({{path, u"", 0}}));
    EXPECT_EQ(list()->textElideMode(), Qt::ElideLeft);
    EXPECT_EQ(list()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The whole path leads the tooltip (this file is not there, which the tooltip adds).
    EXPECT_TRUE(list()->item(0)->toolTip().startsWith(QString::fromStdU16String(path) + u'\n'));
    const QString shown = list()->fontMetrics().elidedText(list()->item(0)->text(), Qt::ElideLeft,
                                                           list()->viewport()->width() - 8);
    EXPECT_TRUE(shown.endsWith("IMG_42.jpg")) << shown.toStdString();
}

}  // namespace
