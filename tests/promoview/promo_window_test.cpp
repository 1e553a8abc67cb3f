// The viewer's window with real Qt WebEngine pages (offscreen unless a display is set).
#include "promoview/promo_window.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

// Runs the script in the page and spins the event loop up to ten seconds for the callback; the
// value comes back as text, or empty when the callback did not arrive in time, which also fails
// the test.
QString runScript(QWebEnginePage* page, const QString& script) {
    QString result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value.toString();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return result;
}

// Each test gets a fresh temporary folder with two pages: 1.html, taller than the window, with a
// web link, a web link that asks for a new window and a link to 2.html; and 2.html, titled two.
// opened collects every URL the window hands to its open callback.
class PromoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        std::ofstream(folder.filePath("1.html").toStdString())
            << "<!DOCTYPE html><title>one</title><body style='height:3000px'>"
               "<a id='web' href='https://www.corvanta.example/x.html'>web</a>"
               "<a id='new' target='_blank' href='https://www.corvanta.example/new.html'>new</a>"
               "<a id='local' href='2.html'>local</a></body>";
        std::ofstream(folder.filePath("2.html").toStdString()) << "<!DOCTYPE html><title>two</title><p>two";
    }

    // Shows `file` and waits until it has loaded; false when it did not load.
    bool show(promoview::PromoWindow& window, const QString& file) {
        // The spy exists before the page is asked for, so a load that finishes quickly is not
        // missed; the first argument of loadFinished says whether it succeeded.
        QSignalSpy loaded(window.view(), &QWebEngineView::loadFinished);
        window.showPage(file);
        window.show();
        return loaded.wait(20000) && loaded.first().first().toBool();
    }
    bool clickAndWait(promoview::PromoWindow& window, const QString& id, const std::function<bool()>& until) {
        // The click runs as script in the page; the test then waits for until, not for the click
        // itself.
        runScript(window.view()->page(), "document.getElementById('" + id + "').click(); true");
        return QTest::qWaitFor(until, 10000);
    }

    QTemporaryDir folder;
    QList<QUrl> opened;
};

TEST_F(PromoWindowTest, FixedSmallWindowWithTheProgramsCaption) {
    promoview::PromoWindow window([&](const QUrl& url) { opened << url; });
    ASSERT_TRUE(show(window, folder.filePath("1.html")));
    // Equal minimum and maximum sizes keep the window at 635 by 430.
    EXPECT_EQ(window.size(), QSize(635, 430));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.windowTitle(), "Corvanta");
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.centralWidget(), window.view());
    EXPECT_EQ(window.view()->accessibleName(), "Clipharbor");
    // Scroll bars are off in the page settings, not hidden by the page's own style.
    EXPECT_FALSE(window.view()->page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    EXPECT_EQ(window.view()->title(), "one");
    // The page is taller than the window, and still no scroll bar takes room.
    EXPECT_EQ(runScript(window.view()->page(), "String(window.innerWidth - document.documentElement.clientWidth)"),
              "0");
}

TEST_F(PromoWindowTest, WebLinksOpenInTheBrowserLocalPagesStay) {
    promoview::PromoWindow window([&](const QUrl& url) { opened << url; });
    ASSERT_TRUE(show(window, folder.filePath("1.html")));

    // Both web links reach the callback while the title stays "one"; only the local link
    // navigates, and opened stays at two.
    ASSERT_TRUE(clickAndWait(window, "web", [&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.last(), QUrl("https://www.corvanta.example/x.html"));
    ASSERT_TRUE(clickAndWait(window, "new", [&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), QUrl("https://www.corvanta.example/new.html"));
    EXPECT_EQ(window.view()->title(), "one");

    ASSERT_TRUE(clickAndWait(window, "local", [&] { return window.view()->title() == "two"; }));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(PromoWindowTest, AMissingPageShowsANoteNotAnErrorPage) {
    promoview::PromoWindow window([&](const QUrl& url) { opened << url; });
    // 0.html is never written, yet the load must report success and the page must show the note.
    ASSERT_TRUE(show(window, folder.filePath("0.html")));
    EXPECT_EQ(runScript(window.view()->page(), "document.body.innerText").contains("No promotion page is installed"),
              true);
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs without the test environment: choose offscreen when no display is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Set before QApplication is made, since the platform plugin is chosen then.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Under root, Qt WebEngine's sandbox is turned off through this variable before anything
    // starts it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine shares its OpenGL context with the window system's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt needs AA_ShareOpenGLContexts set before the application object is created.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
