// Button 1006 driving the real gallery build and publishing jobs from the
// window: folders, questions, the state of the controls, what opens on the
// desktop, uploads to a local server, and closing the window during a job.
#include "publish/fake_gallery_server.h"
#include "publish/package_file.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "ui/image_button.h"
#include "ui/window_jobs.h"
#include "window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace window_testing;
using State = ui::WindowJobs::State;
namespace fs = std::filesystem;

namespace {

QString text(const char16_t* key) { return QString::fromStdU16String(core::lookupText(key)); }

class WindowJobsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The build reads its templates from the program folder.
        fs::copy(testing_support::programFolder() / "html", folder() / "html", fs::copy_options::recursive);
        fs::create_directories(destination);
        // The folder dialog answers with destination, so pressing 1006 builds into
        // destination/ToWeb.
        dialogs.folderToChoose = QString::fromStdString(destination.string());
    }

    void setServer(const std::string& address) {
        core::Settings settings;
        // The publish address is saved into the program folder's settings; the window reads it
        // when button 1006 is pressed.
        settings.publishCgi = core::utf8ToUtf16(address);
        settings.userEmail = u"me@example.org";
        settings.password = u"secret";
        ASSERT_TRUE(core::saveSettings(folder().path(), settings));
    }

    // An album of `pictures` small photos, after `movies` one-second movies.
    core::Album mediaAlbum(int pictures, int movies = 0, testing_support::MovieSpec movieSpec = {160, 120}) {
        core::Album album;
        // Movies come first and pictures after them; for example, mediaAlbum(2, 1) gives
        // clip0.avi, photo0.jpg and photo1.jpg as items 00, 01 and 02.
        for (int i = 0; i < movies; ++i) {
            const fs::path movie = folder() / ("clip" + std::to_string(i) + ".avi");
            EXPECT_TRUE(testing_support::makeTestMovie(movie, movieSpec));
            album.entries.push_back({u16(movie), 0});
        }
        for (int i = 0; i < pictures; ++i) {
            const fs::path picture = folder() / ("photo" + std::to_string(i) + ".jpg");
            EXPECT_TRUE(testing_support::makeTestPicture(picture, 64, 48));
            album.entries.push_back({u16(picture), 0});
        }
        album.albumName = u"Trip";
        return album;
    }

    ui::WindowJobs& jobs() { return window->jobs(); }
    bool waitForJobEnd(int seconds = 120) {
        // The spy is created inside this call, so a jobEnded emitted before the call is missed;
        // callers only wait when a job is still running.
        QSignalSpy ended(&jobs(), &ui::WindowJobs::jobEnded);
        return ended.wait(seconds * 1000);
    }
    // Editing counts as enabled only when control 1004 and the list 1000 are both enabled.
    bool editingEnabled() const { return control(1004)->isEnabled() && control(1000)->isEnabled(); }
    // The tests compare this face with 141 when idle and with 169 while a job runs or is stopping.
    int buttonFace() const { return control<ui::ImageButton>(1006)->bitmap(); }
    QUrl startPage() const {
        return QUrl::fromLocalFile(QString::fromStdString((destination / "ToWeb" / "index.html").string()));
    }

    // What a finished build leaves in DEST/ToWeb: the start page, one
    // item's picture and, written last, the gallery data.
    void makeFinishedGallery() {
        // Tests turn this into other states by removing a file: without galdata.js it is an
        // unfinished gallery, and without p/00.jpg it is a gallery with no items.
        fs::create_directories(destination / "ToWeb" / "p");
        testing_support::writeFile(destination / "ToWeb" / "index.html", "<html></html>");
        testing_support::writeFile(destination / "ToWeb" / "p" / "00.jpg", "picture");
        testing_support::writeFile(destination / "ToWeb" / "galdata.js", "var gallery = [];");
    }

    // The base class and its temporary folder are built before this initializer runs, so folder()
    // already names a real folder here.
    fs::path destination = folder() / "out";
};

// With no browser to show it, the start page's path is given instead, and the
// upload is still offered.
TEST_F(WindowJobsTest, WithoutABrowserTheStartPageIsNamedForTheUser) {
    dialogs.openFails = true;
    // The address is long enough for an upload to be offered; the queued No declines it, so
    // nothing is sent.
    setServer("http://127.0.0.1:1/upload");
    dialogs.answers = {false};
    openWindow(mediaAlbum(1));
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(dialogs.opened, QList<QUrl>{startPage()});
    // The message is the looked-up text with the start page's local path on its own line.
    EXPECT_EQ(dialogs.messages, QStringList{text(u"StartPageCannotOpen") + "\n" + startPage().toLocalFile()});
    EXPECT_EQ(dialogs.questions, QStringList{text(u"WantUpload")});
}

TEST_F(WindowJobsTest, BuildRunsWithTheControlsLockedAndOpensTheStartPage) {
    openWindow(mediaAlbum(3));
    clickButton(1006);
    // The destination folder is asked for first, under its own title.
    EXPECT_EQ(dialogs.folderTitles, QStringList{text(u"DestFolderTitle")});
    // The state is already Building when the click returns; the work goes on while waitForJobEnd
    // runs the event loop.
    EXPECT_EQ(jobs().state(), State::Building);
    EXPECT_FALSE(editingEnabled());
    EXPECT_FALSE(control(1034)->isEnabled());
    for (const char* command : {"32772", "32773", "32776", "32777"}) {
        EXPECT_FALSE(window->findChild<QAction*>(command)->isEnabled()) << "menu commands that change the album";
    }
    EXPECT_TRUE(control(1055)->isEnabled()) << "the alias stays editable";
    EXPECT_TRUE(control(1006)->isEnabled());
    EXPECT_EQ(buttonFace(), 169);
    // stopRequested is false only while a job runs; it is true again once the job has ended, and
    // it stays true when no job was started.
    EXPECT_FALSE(jobs().control().stopRequested);

    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(dialogs.opened, QList<QUrl>{startPage()});
    EXPECT_TRUE(dialogs.questions.isEmpty()) << "no server configured: no upload question";
    EXPECT_TRUE(fs::exists(destination / "ToWeb" / "galdata.js"));
    // Three pictures give the outputs p/00.jpg to p/02.jpg.
    EXPECT_TRUE(fs::exists(destination / "ToWeb" / "p" / "02.jpg"));
    EXPECT_EQ(jobs().state(), State::Idle);
    EXPECT_TRUE(editingEnabled());
    EXPECT_TRUE(window->findChild<QAction*>("32776")->isEnabled());
    EXPECT_EQ(buttonFace(), 141);
    // The progress bar is back at zero once the job has ended.
    EXPECT_EQ(control<QProgressBar>(1002)->value(), 0);
    EXPECT_TRUE(jobs().control().stopRequested);
}

TEST_F(WindowJobsTest, CancelledFolderChoiceChangesNothing) {
    openWindow(mediaAlbum(1));
    dialogs.folderToChoose.clear();
    clickButton(1006);
    EXPECT_EQ(jobs().state(), State::Idle);
    EXPECT_TRUE(editingEnabled());
    EXPECT_TRUE(jobs().control().stopRequested);
    EXPECT_FALSE(fs::exists(destination / "ToWeb"));
}

TEST_F(WindowJobsTest, ABuildThatUsedTheCacheSaysInTheStatusLineHowManyItemsItReused) {
    // The cache is redirected into the temporary folder, so items kept by earlier test runs cannot
    // count as reused.
    const testing_support::ScopedEnvironment cache("XDG_CACHE_HOME", (folder() / "cache").string());
    openWindow(mediaAlbum(2));
    // Outputs of files changed within the last two seconds are not kept: their time stamps could hide a change.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    // The first build finds nothing cached, so none of the two items is reused; the second build
    // reuses both.
    EXPECT_EQ(control<QLabel>(1056)->text(), "Items reused from earlier builds: 0 of 2");
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(control<QLabel>(1056)->text(), "Items reused from earlier builds: 2 of 2");
    // A build that reused its items still writes f/01.jpg for the second picture.
    EXPECT_TRUE(fs::exists(destination / "ToWeb" / "f" / "01.jpg"));
}

TEST_F(WindowJobsTest, StopEndsTheBuildAfterTheCurrentItemAndOpensNothing) {
    openWindow(mediaAlbum(8));
    clickButton(1006);
    // A second press while the job is Building asks it to stop.
    clickButton(1006);  // stop
    EXPECT_EQ(jobs().state(), State::StopRequested);
    EXPECT_FALSE(control(1006)->isEnabled()) << "disabled at once";
    EXPECT_EQ(buttonFace(), 169);
    EXPECT_FALSE(editingEnabled());

    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(dialogs.opened.isEmpty());
    // With eight items and a stop right after the start, neither galdata.js nor the last picture,
    // p/07.jpg, is written.
    EXPECT_FALSE(fs::exists(destination / "ToWeb" / "galdata.js"));
    EXPECT_FALSE(fs::exists(destination / "ToWeb" / "p" / "07.jpg"));
    EXPECT_EQ(jobs().state(), State::Idle);
    EXPECT_TRUE(editingEnabled());
    EXPECT_TRUE(control(1006)->isEnabled());
    EXPECT_EQ(buttonFace(), 141);
}

TEST_F(WindowJobsTest, AfterStopTypingChangesNoField) {
    struct Case {
        const char* name;
        std::function<void()> press;  // button 1006
    };
    const std::vector<Case> cases = {
        {"by the mouse", [this] { clickButton(1006); }},
        {"by the keyboard",
         [this] {
             control(1006)->setFocus(Qt::TabFocusReason);
             QTest::keyClick(control(1006), Qt::Key_Space);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new window; assigning the new one destroys the window left by the case
        // before.
        openWindow(mediaAlbum(8));
        window->activateWindow();
        clickEntry(0);
        QTest::keyClicks(description(), "d");
        // The "d" typed into the description is saved before this snapshot, so the later
        // comparison sees only what changed during and after the stop.
        const std::string before = savedBytes();
        c.press();
        ASSERT_EQ(jobs().state(), State::Building);
        c.press();  // stop
        ASSERT_EQ(jobs().state(), State::StopRequested);
        // Keys go to whichever widget holds the focus, or to the window when no widget does.
        const auto typeIntoTheFocus = [this](const char* keys) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClicks(focus ? focus : window.get(), keys);
        };
        // Keys that would press or open whatever holds the focus.
        const auto pressTheFocus = [this] {
            for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : window.get(), key);
            }
        };
        typeIntoTheFocus("abc");
        pressTheFocus();
        EXPECT_EQ(jobs().state(), State::StopRequested);
        EXPECT_TRUE(dialogs.opened.isEmpty()) << "no link opened";
        ASSERT_TRUE(waitForJobEnd());
        QCoreApplication::processEvents();
        typeIntoTheFocus("xyz");
        // Neither the keys typed while stopping nor the ones typed after the job ended reached the
        // album file or the two fields.
        EXPECT_EQ(savedBytes(), before);
        EXPECT_EQ(control<QLineEdit>(1055)->text(), "");
        EXPECT_EQ(control<QLineEdit>(1034)->text(), "Trip");
        EXPECT_EQ(QApplication::focusWidget(), control(1006)) << "the focus is back where the user left it";
    }
}

TEST_F(WindowJobsTest, StopDuringAMovieEndsItsConversionAtOnceAndPublishesNothing) {
    setServer("http://127.0.0.1:1/upload");
    // Two Yes answers are queued so that any publishing question would go ahead; the stop has to
    // come before one is asked.
    dialogs.answers = {true, true};  // a question about publishing would be answered Yes
    // The movie is the last item and long enough to be still converting when the stop comes.
    core::Album album = mediaAlbum(1, 1, {.width = 320, .height = 240, .seconds = 60});
    // mediaAlbum(1, 1) gives clip0.avi and then photo0.jpg; rotating by one puts the movie last,
    // as item 01, so its output is w/01.flv.
    std::rotate(album.entries.begin(), album.entries.begin() + 1, album.entries.end());
    openWindow(album);
    clickButton(1006);
    const fs::path flv = destination / "ToWeb" / "w" / "01.flv";
    // Polls up to 3000 times at 10 ms each, about thirty seconds, for the conversion's output to
    // appear.
    for (int wait = 0; wait < 3000 && !fs::exists(flv); ++wait) QTest::qWait(10);
    ASSERT_TRUE(fs::exists(flv)) << "the conversion did not start";
    // The job's status reaches the window as an event of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QLabel>(1056)->text() == text(u"ConvertToFlv"); }, 5000))
        << "the conversion is running";

    // The spy is made before the stop press so the end signal cannot be missed.
    QSignalSpy ended(&jobs(), &ui::WindowJobs::jobEnded);
    const auto stopped = std::chrono::steady_clock::now();
    clickButton(1006);
    ASSERT_TRUE(ended.wait(30000));
    // Under one second means the conversion of the sixty-second movie ended at once instead of
    // running to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(flv)) << "no output of the stopped conversion is kept";
    EXPECT_FALSE(fs::exists(destination / "ToWeb" / "w" / "01.mp4"));
    EXPECT_FALSE(fs::exists(destination / "ToWeb" / "galdata.js"));
    EXPECT_TRUE(dialogs.opened.isEmpty()) << "no start page";
    EXPECT_TRUE(dialogs.questions.isEmpty()) << "nothing offered for publishing";
    EXPECT_EQ(jobs().state(), State::Idle);
    EXPECT_TRUE(editingEnabled());
    // The status line says that the build was stopped, and the hints leave it there for a while.
    EXPECT_EQ(control<QLabel>(1056)->text(), text(u"BuildStopped"));
    // Asking the hints to show one leaves the stop text in place.
    window->statusHints().showHint();
    EXPECT_EQ(control<QLabel>(1056)->text(), text(u"BuildStopped"));
}

TEST_F(WindowJobsTest, OlderGalleriesAreMovedAsideToTheFirstFreeName) {
    fs::create_directories(destination / "ToWeb");
    testing_support::writeFile(destination / "ToWeb" / "old.txt", "old gallery");
    fs::create_directories(destination / "ToWeb1");
    openWindow(mediaAlbum(1));
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    // With ToWeb1 already present, the old gallery ends up in ToWeb11, and the new build takes
    // ToWeb.
    EXPECT_EQ(testing_support::readFile(destination / "ToWeb11" / "old.txt"), "old gallery");
    EXPECT_TRUE(fs::exists(destination / "ToWeb" / "galdata.js"));
    EXPECT_FALSE(fs::exists(destination / "ToWeb" / "old.txt"));
}

TEST_F(WindowJobsTest, UploadIsOfferedOnlyForServerAddressesLongerThanSevenCharacters) {
    const struct {
        const char* address;
        QStringList questions;
    } cases[] = {
        {"http://", {}},
        {"http://x", {text(u"ExistsWantUpload"), text(u"WantUpload")}},
    };
    openWindow(mediaAlbum(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        setServer(c.address);
        makeFinishedGallery();
        dialogs.questions.clear();
        // Both answers are No, so neither gallery is sent and the loop can go on to the next case.
        dialogs.answers = {false, false};
        clickButton(1006);
        ASSERT_TRUE(waitForJobEnd());
        EXPECT_EQ(dialogs.questions, c.questions);
        EXPECT_EQ(jobs().state(), State::Idle);
    }
}

TEST_F(WindowJobsTest, OnlyAFinishedGalleryIsPublishedAndAnEmptyOneOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        std::function<void()> prepare;  // before the globe is pressed
        std::deque<bool> answers;
        QStringList questions;
        QStringList defaultNo;
        QStringList messages;
    };
    const std::vector<Case> cases = {
        {"a stopped build",
         [this] {
             makeFinishedGallery();
             // Without galdata.js the existing gallery counts as unfinished: a message says so,
             // and only the new build's gallery is offered.
             fs::remove(destination / "ToWeb" / "galdata.js");
         },
         {false},  // the new build's gallery is not published either
         {text(u"WantUpload")},
         {},
         {text(u"ExistingGalleryUnfinished")}},
        {"an existing gallery without items",
         [this] {
             makeFinishedGallery();
             // A gallery with no picture brings a second question, which is asked with No as its
             // default.
             fs::remove(destination / "ToWeb" / "p" / "00.jpg");
         },
         {true, false},
         {text(u"ExistsWantUpload"), text(u"EmptyGalleryWantUpload")},
         {text(u"EmptyGalleryWantUpload")},
         {}},
        {"a new build after Clear list",
         [this] {
             dialogs.answers = {true};
             // Clear list is confirmed with Yes, so the new build has no items; the lists are
             // cleared afterwards so that this question is not counted.
             runMenu(32776);
             dialogs.questions.clear();
             dialogs.defaultNoQuestions.clear();
         },
         {false},
         {text(u"EmptyGalleryWantUpload")},
         {text(u"EmptyGalleryWantUpload")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        publish_test::FakeGalleryServer server;
        setServer(server.url());
        openWindow(mediaAlbum(1));
        dialogs.questions.clear();
        dialogs.defaultNoQuestions.clear();
        dialogs.messages.clear();
        c.prepare();
        dialogs.answers = c.answers;
        clickButton(1006);
        // When the press starts no job the state is already Idle, and waiting would only time out
        // because the spy misses earlier signals.
        if (jobs().state() != State::Idle) ASSERT_TRUE(waitForJobEnd());
        EXPECT_EQ(dialogs.questions, c.questions);
        EXPECT_EQ(dialogs.defaultNoQuestions, c.defaultNo);
        EXPECT_EQ(dialogs.messages, c.messages);
        EXPECT_TRUE(server.requests().empty()) << "nothing sent";
        // Neither a request nor a package file is produced in any of the cases.
        EXPECT_FALSE(fs::exists(destination / "ToWeb.pkg"));
        EXPECT_EQ(jobs().state(), State::Idle);
    }
}

TEST_F(WindowJobsTest, FilesThatCannotBeReadAreNamedAndLeftOutOfTheGallery) {
    core::Album album = mediaAlbum(2);
    const fs::path gone = folder() / "gone.jpg";
    const fs::path goneMovie = folder() / "gone.avi";
    // The album becomes photo0, gone.jpg, photo1 and gone.avi, so the missing files would have
    // been items 01 and 03, and photo1 keeps its number as p/02.jpg.
    album.entries.insert(album.entries.begin() + 1, {u16(gone), 0});
    album.entries.push_back({u16(goneMovie), 0});
    openWindow(album);
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(dialogs.messages, QStringList{text(u"FilesNotRead") + "\n" + QString::fromStdU16String(u16(gone)) +
                                            "\n" + QString::fromStdU16String(u16(goneMovie))});
    const fs::path gallery = destination / "ToWeb";
    EXPECT_TRUE(fs::exists(gallery / "p" / "00.jpg"));
    EXPECT_TRUE(fs::exists(gallery / "p" / "02.jpg"));
    const std::string data = testing_support::readFile(gallery / "galdata.js");
    // galdata.js holds its names as UTF-16LE, so the searches look for the encoded bytes.
    const std::string wide01 = testing_support::utf16le(u"01.jpg");
    const std::string wide02 = testing_support::utf16le(u"02.jpg");
    EXPECT_EQ(data.find(wide01), std::string::npos) << "no object names the missing picture";
    EXPECT_EQ(data.find(testing_support::utf16le(u"03.")), std::string::npos) << "nor the missing movie";
    EXPECT_NE(data.find(wide02), std::string::npos);
}

TEST_F(WindowJobsTest, ConversionEndDoesNotUnlockTheAlbumDuringTheBuild) {
    openWindow(mediaAlbum(1, 1));
    std::vector<bool> editingAtConversionEnd;
    std::vector<State> stateAtConversionEnd;
    // Records the editing state and the job state each time a conversion ends.
    QObject::connect(&jobs(), &ui::WindowJobs::conversionEnded, [&] {
        editingAtConversionEnd.push_back(editingEnabled());
        stateAtConversionEnd.push_back(jobs().state());
    });
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    // One pass makes both of the movie's videos, the FLV file and the web video.
    EXPECT_EQ(editingAtConversionEnd, (std::vector<bool>{false}));
    // The conversion ended while the build was still Building, so it did not unlock the album.
    EXPECT_EQ(stateAtConversionEnd, (std::vector<State>{State::Building}));
    EXPECT_TRUE(fs::exists(destination / "ToWeb" / "w" / "00.flv"));
    EXPECT_TRUE(fs::exists(destination / "ToWeb" / "w" / "00.mp4"));
    EXPECT_EQ(dialogs.opened, QList<QUrl>{startPage()});
}

TEST_F(WindowJobsTest, PublishedGalleryIsRemovedWithItsPackageOnYes) {
    publish_test::FakeGalleryServer server;
    setServer(server.url());
    makeFinishedGallery();
    openWindow(mediaAlbum(1));
    dialogs.answers = {true, true};  // upload the existing gallery; remove the files
    clickButton(1006);
    // The upload is already running when the click returns, with editing locked.
    EXPECT_EQ(jobs().state(), State::Uploading);
    EXPECT_FALSE(editingEnabled());
    QTest::keyClicks(control(1055), "tour");  // the alias typed during the upload goes out with END
    ASSERT_TRUE(waitForJobEnd());

    // The server sees INIT, PUT and END in that order, and the alias travels as a header on the
    // third request.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"INIT", "PUT", "END"}));
    EXPECT_EQ(server.requests().at(2).header("X-GalleryAlias"), "tour");
    EXPECT_EQ(dialogs.messages, QStringList{text(u"GalleryUploaded")});
    EXPECT_EQ(dialogs.questions, (QStringList{text(u"ExistsWantUpload"), text(u"RemoveTmpFiles")}));
    // After the files are removed, the status line shows the hint to clear the list.
    EXPECT_EQ(control<QLabel>(1056)->text(), text(u"ClearListTip"));
    EXPECT_FALSE(fs::exists(destination / "ToWeb"));
    EXPECT_FALSE(fs::exists(destination / "ToWeb.pkg"));
    EXPECT_EQ(jobs().state(), State::Idle);
    EXPECT_TRUE(editingEnabled());
    // Both the build and the upload stop flags are set again once the job is idle.
    EXPECT_TRUE(jobs().control().stopRequested);
    EXPECT_TRUE(jobs().control().uploadStopRequested);
}

TEST_F(WindowJobsTest, TheAddressTheServerGivesIsShownWithTheSuccess) {
    // The server's reply carries an address on its second line, and the window appends it to the
    // success message.
    publish_test::FakeGalleryServer server("OK", "OK\r\nhttps://galleries.example.org/me/tour/");
    setServer(server.url());
    makeFinishedGallery();
    openWindow(mediaAlbum(1));
    dialogs.answers = {true, false};  // upload the existing gallery; keep the files
    clickButton(1006);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(dialogs.messages, QStringList{text(u"GalleryUploaded") + "\n" + text(u"GalleryAddress") +
                                            " https://galleries.example.org/me/tour/"});
}

TEST_F(WindowJobsTest, UploadFailuresShowTheTextOfTheirCode) {
    const struct {
        const char* initReply;
        const char16_t* key;
    } cases[] = {
        {"Error", u"GalleryUploadError"},  // code 0
        {"ERR01", u"ERR_ACCESS_DENY"},
        {"ERR08", u"GalleryUploadError"},
    };
    // The gallery is made only once because a failed upload keeps it, so every case finds it in
    // place.
    makeFinishedGallery();
    openWindow(mediaAlbum(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initReply);
        publish_test::FakeGalleryServer server(c.initReply);
        setServer(server.url());
        dialogs.messages.clear();
        dialogs.answers = {true};
        clickButton(1006);
        ASSERT_TRUE(waitForJobEnd());
        EXPECT_EQ(dialogs.messages, QStringList{text(c.key)});
        EXPECT_TRUE(fs::exists(destination / "ToWeb")) << "a failed upload keeps the gallery";
        EXPECT_EQ(jobs().state(), State::Idle);
    }
}

TEST_F(WindowJobsTest, StopDuringAnUploadShowsTheUserAbortText) {
    // A server that answers INIT only after a long pause: the stop comes first.
    publish_test::RawHttpServer server([](const publish_test::RecordedRequest&, int) {
        // The reply to every request is held back for three seconds, so INIT is still waiting when
        // the stop comes.
        return publish_test::ServerReply{200, "OK", {}, false, std::chrono::milliseconds(3000)};
    });
    setServer(server.url("/cgi-bin/gallery"));
    makeFinishedGallery();
    openWindow(mediaAlbum(1));
    dialogs.answers = {true};
    clickButton(1006);
    // The second press stops the upload before the server has answered.
    clickButton(1006);
    EXPECT_EQ(jobs().state(), State::StopRequested);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(dialogs.messages, QStringList{text(u"ERR_USER_ABORT")});
    EXPECT_EQ(jobs().state(), State::Idle);
}

TEST_F(WindowJobsTest, ClosingDuringAMovieConversionEndsTheJobAndLeavesNoPartialFile) {
    // Long enough that the conversion is still running when the window closes.
    openWindow(mediaAlbum(0, 1, {.width = 320, .height = 240, .seconds = 60}));
    const std::string albumBytes = savedBytes();
    clickButton(1006);
    const fs::path flv = destination / "ToWeb" / "w" / "00.flv";
    for (int wait = 0; wait < 3000 && !fs::exists(flv); ++wait) QTest::qWait(10);
    ASSERT_TRUE(fs::exists(flv)) << "the conversion did not start";
    ASSERT_EQ(control<QLabel>(1056)->text(), text(u"ConvertToFlv")) << "the conversion is running";

    // Counts the workers left running before the close; an unchanged count after it means closing
    // did not leave this job's worker running.
    const int leftBefore = ui::WindowJobs::workersLeftRunning();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ui::WindowJobs::workersLeftRunning(), leftBefore) << "the job ended while the window closed";
    EXPECT_FALSE(fs::exists(flv)) << "the stopped conversion removes its partial output";
    EXPECT_FALSE(fs::exists(destination / "ToWeb" / "galdata.js"));
    EXPECT_EQ(savedBytes(), albumBytes) << "photo.gal stays intact";
    // The window is destroyed only after the checks on its closed state have run.
    window.reset();
}

}  // namespace
