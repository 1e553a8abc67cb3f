// The movie preview: where the video goes in the control, and real movies
// opened through Qt Multimedia showing their first picture, paused.
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "ui/movie_player.h"
#include "window_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using testing_support::TempDir;

// The expected rectangles follow from filling the side where the control is relatively longer and
// truncating. For example, 483/341 ≈ 1.42 is wider than 4:3, so the height stays 341 and the width
// is 341·4/3 = 454.67, truncated to 454. That leaves x = (483−454)/2 = 14.5, truncated to 14. The
// offset case adds the client's left edge: 1 + (481−417)/2 = 33.
TEST(MoviePlacement, KeepsEachMoviesProportionsCentredInTheControl) {
    const struct {
        const char* name;
        QRect client;
        double aspect;
        QRect expected;
    } cases[] = {
        {"4:3 in a wide control: full height, centred across", {0, 0, 483, 341}, 4.0 / 3, {14, 0, 454, 341}},
        {"16:9 in the same control: full width, centred down", {0, 0, 483, 341}, 16.0 / 9, {0, 35, 483, 271}},
        {"exactly the control's proportions", {0, 0, 400, 300}, 4.0 / 3, {0, 0, 400, 300}},
        {"portrait movie", {0, 0, 483, 315}, 9.0 / 16, {153, 0, 177, 315}},
        {"client with an offset (inside a frame)", {1, 1, 481, 313}, 4.0 / 3, {33, 1, 417, 313}},
        {"no size known yet: no width", {0, 0, 483, 341}, 0.0, {241, 0, 0, 341}},
    };
    // Each case runs on its own, so a failure names the case through SCOPED_TRACE. An aspect of 0
    // still yields a zero-width rectangle at the horizontal middle, 483/2 → 241.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::placeVideoRect(c.client, c.aspect), c.expected);
    }
}

// Each test gets its own player and temporary folder. Members are destroyed in reverse order of
// declaration, so the player goes before the folder holding its movies.
class MoviePlayerTest : public ::testing::Test {
protected:
    // 483×315 is the same client size used by the portrait placement case. Every text the player
    // reports through its callback is collected in messages, so tests can check that nothing, or
    // exactly one thing, was said.
    void SetUp() override {
        player.setGeometry(0, 0, 483, 315);
        player.initialise([this](const QString& text) { messages << text; });
        player.show();
    }

    // Opens the movie as the window does for a selected movie item and waits
    // for its first picture; false when none arrives.
    bool openAndWaitForFirstFrame(const std::filesystem::path& movie) {
        // The spy exists before the calls, so a firstFrameShown emitted while they run is still
        // counted.
        QSignalSpy shown(&player, &ui::MoviePlayer::firstFrameShown);
        player.createGraph();
        player.openMovie(movie);
        player.setFullVolume();
        player.showFirstFrame();
        // This waits up to 15 seconds; on timeout it returns false and the caller's ASSERT stops
        // the test.
        return shown.wait(15000);
    }

    TempDir folder;
    ui::MoviePlayer player;
    QStringList messages;
};

// The two movies give the 4:3 and 16:9 shapes. The expected geometry is computed from the player's
// contents rectangle, not hard-coded.
TEST_F(MoviePlayerTest, EachMovieShowsItsFirstFramePausedWithItsOwnProportions) {
    const struct {
        const char* name;
        int width;
        int height;
    } movies[] = {{"four-three.avi", 320, 240}, {"wide.mov", 320, 180}};
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.name);
        const std::filesystem::path path = folder / movie.name;
        ASSERT_TRUE(testing_support::makeTestMovie(path, {.width = movie.width, .height = movie.height, .seconds = 0.5}));
        ASSERT_TRUE(openAndWaitForFirstFrame(path));
        EXPECT_EQ(player.state(), ui::MoviePlayer::State::Paused);
        EXPECT_EQ(player.videoSize(), QSize(movie.width, movie.height));
        ASSERT_NE(player.videoWindow(), nullptr);
        EXPECT_TRUE(player.videoWindow()->isVisible());
        EXPECT_EQ(player.videoWindow()->geometry(),
                  ui::placeVideoRect(player.contentsRect(), static_cast<double>(movie.width) / movie.height));
    }
    // The messages are joined with '|' so that every unexpected one appears in the failure output.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(MoviePlayerTest, AClickPlaysAndTheEndRewindsToTheFirstFrame) {
    const std::filesystem::path path = folder / "short.avi";
    ASSERT_TRUE(testing_support::makeTestMovie(path, {.width = 160, .height = 120, .seconds = 0.4}));
    ASSERT_TRUE(openAndWaitForFirstFrame(path));

    // Both spies start only after the first picture, so rewound counts only the picture shown
    // again after the end.
    QSignalSpy ended(&player, &ui::MoviePlayer::endOfStream);
    QSignalSpy rewound(&player, &ui::MoviePlayer::firstFrameShown);
    QTest::mouseClick(&player, Qt::LeftButton);
    EXPECT_EQ(player.state(), ui::MoviePlayer::State::Running);
    ASSERT_TRUE(ended.wait(15000));
    ASSERT_TRUE(rewound.wait(15000)) << "after the end the first picture comes back";
    EXPECT_EQ(player.state(), ui::MoviePlayer::State::Paused);

    // A click while paused starts playback and the next click pauses it again.
    QTest::mouseClick(&player, Qt::LeftButton);
    EXPECT_EQ(player.state(), ui::MoviePlayer::State::Running);
    QTest::mouseClick(&player, Qt::LeftButton);
    EXPECT_EQ(player.state(), ui::MoviePlayer::State::Paused);
}

// A played frame that the media framework labelled BT.709 (its guess for an
// HD movie stating no matrix) is read as the first picture was: here BT.601,
// through a copy of its planes under the corrected label.
TEST(PlayedPicture, IsReadWithTheFirstPicturesColours) {
    // In YUV420P a 16×16 frame has a 16×16 Y plane and two 8×8 chroma planes. Filling each plane
    // with one value makes every pixel the same colour, so any point such as (8, 8) can be
    // sampled.
    QVideoFrameFormat format(QSize(16, 16), QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(format);
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // RGB 208, 32, 32 in BT.601, video range: Y 89, U 102, V 205.
    const int values[] = {89, 102, 205};
    // mappedBytes covers each plane's whole mapping, including any padding at the end of its
    // lines.
    for (int plane = 0; plane < 3; ++plane) std::memset(frame.bits(plane), values[plane], frame.mappedBytes(plane));
    frame.unmap();

    // The frame is labelled BT.709, but playedPicture is asked for BT.601. The result should
    // therefore come back near the original red, within 4 per channel.
    const QColor asFirstPicture = ui::playedPicture(frame, {core::ColourMatrix::Bt601, false}).pixelColor(8, 8);
    EXPECT_NEAR(asFirstPicture.red(), 208, 4) << asFirstPicture.name().toStdString();
    EXPECT_NEAR(asFirstPicture.green(), 32, 4);
    EXPECT_NEAR(asFirstPicture.blue(), 32, 4);
    // (Offscreen, Qt converts on the CPU with BT.601 whatever the label; on a
    // display it honours the label, which PlaybackShowsTheColoursOfTheFirstPicture
    // checks when run there.)
}

// The colour in the middle of the video window is sampled while paused and again while running.
// The two readings must agree within 6 per channel.
TEST_F(MoviePlayerTest, PlaybackShowsTheColoursOfTheFirstPicture) {
    // A saturated red and a mid blue show a wrong colour matrix or range at
    // once; movies that do not state their matrix, in SD and in HD.
    const struct {
        const char* colour;
        int width, height;
    } movies[] = {{"0xD02020", 320, 240}, {"0xD02020", 1280, 720}, {"0x3050C0", 1280, 720}};
    for (const auto& movie : movies) {
        SCOPED_TRACE(testing::Message() << movie.colour << " " << movie.height);
        // The height is part of the name, so the two red movies get distinct files,
        // 0xD02020240.avi and 0xD02020720.avi.
        const std::filesystem::path path = folder / (std::string(movie.colour) + std::to_string(movie.height) + ".avi");
        // The colour string also goes into the pattern, so each movie is a single flat colour.
        ASSERT_TRUE(testing_support::makeTestMovie(path, {.width = movie.width,
                                                          .height = movie.height,
                                                          .seconds = 2,
                                                          .audio = false,
                                                          .pattern = std::string("color=c=") + movie.colour}));
        ASSERT_TRUE(openAndWaitForFirstFrame(path));
        const QPoint middle(player.videoWindow()->width() / 2, player.videoWindow()->height() / 2);
        const QColor paused = player.videoWindow()->grab().toImage().pixelColor(middle);
        QTest::mouseClick(&player, Qt::LeftButton);
        // At 0.7 seconds into a 2-second movie, playback is still running when the frame is
        // grabbed.
        QTest::qWait(700);
        ASSERT_EQ(player.state(), ui::MoviePlayer::State::Running);
        const QColor playing = player.videoWindow()->grab().toImage().pixelColor(middle);
        EXPECT_NEAR(playing.red(), paused.red(), 6) << playing.name().toStdString() << " " << paused.name().toStdString();
        EXPECT_NEAR(playing.green(), paused.green(), 6);
        EXPECT_NEAR(playing.blue(), paused.blue(), 6);
        // The graph is closed here because the next iteration builds a new one through
        // openAndWaitForFirstFrame.
        player.closeGraph();
    }
}

// The movie has sound only, so no picture will ever arrive. The test therefore waits for
// videoSizeKnown instead of firstFrameShown.
TEST_F(MoviePlayerTest, AMovieWithSoundOnlyPlaysItsSoundWithAnEmptyPictureAndNoMessage) {
    const std::filesystem::path path = folder / "voice.avi";
    ASSERT_TRUE(testing_support::makeTestMovie(path, {.seconds = 0.4, .video = false}));
    QSignalSpy sized(&player, &ui::MoviePlayer::videoSizeKnown);
    player.createGraph();
    player.openMovie(path);
    player.setFullVolume();
    player.showFirstFrame();
    ASSERT_TRUE(sized.wait(15000));
    // A movie without video reports a size of 0×0, and the video window stays hidden.
    EXPECT_EQ(player.videoSize(), QSize(0, 0));
    EXPECT_FALSE(player.videoWindow()->isVisible());

    QSignalSpy ended(&player, &ui::MoviePlayer::endOfStream);
    QTest::mouseClick(&player, Qt::LeftButton);
    EXPECT_EQ(player.state(), ui::MoviePlayer::State::Running);
    EXPECT_TRUE(ended.wait(15000)) << "the sound played to its end";
    // There is no signal for the rewind, so a fixed wait gives it time before the state is
    // checked.
    QTest::qWait(300);  // the rewind after the end
    EXPECT_EQ(player.state(), ui::MoviePlayer::State::Paused);
    EXPECT_FALSE(player.videoWindow()->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The file is 4096 identical bytes and carries no movie structure.
TEST_F(MoviePlayerTest, AMovieThatCannotBeReadShowsNothingAndOneMessageWhenPlayed) {
    const std::filesystem::path path = folder / "broken.avi";
    testing_support::writeFile(path, std::string(4096, '\x5A'));
    // Even an unreadable file reports its size, which tells the test that opening has finished.
    QSignalSpy sized(&player, &ui::MoviePlayer::videoSizeKnown);
    player.createGraph();
    player.openMovie(path);
    player.showFirstFrame();
    ASSERT_TRUE(sized.wait(15000));
    QTest::qWait(200);
    EXPECT_TRUE(messages.isEmpty()) << "selecting it says nothing";
    QTest::mouseClick(&player, Qt::LeftButton);  // playing it tells what went wrong, once
    // The loop polls every 100 ms for up to 15 seconds and stops as soon as the first message
    // arrives. The extra 300 ms afterwards gives a second message the chance to arrive, which
    // would make the count 2.
    for (int wait = 0; wait < 150 && messages.isEmpty(); ++wait) QTest::qWait(100);
    QTest::qWait(300);
    ASSERT_EQ(messages.size(), 1);
    // The message is expected to be framed by CRLF pairs, naming a failure in Run().
    EXPECT_TRUE(messages[0].startsWith("\r\n*** Failed(")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(") in Run()!\r\n"));
    EXPECT_FALSE(player.videoWindow()->isVisible());

    player.closeGraph();  // selecting a picture afterwards
    EXPECT_FALSE(player.hasGraph());
}

using window_testing::WindowTest;
using window_testing::albumOf;
using window_testing::u16;

// The first entry is a movie and the second a picture. Switching from one to the other must hide
// the player and drop its graph.
TEST_F(WindowTest, SelectingAMovieShowsItsFirstFrameAndAPictureClosesThePlayer) {
    const std::filesystem::path movie = folder() / "clip.mov";
    const std::filesystem::path photo = folder() / "photo.jpg";
    ASSERT_TRUE(testing_support::makeTestMovie(movie, {.width = 320, .height = 240, .seconds = 0.5}));
    ASSERT_TRUE(testing_support::makeTestPicture(photo, 64, 48));
    openWindow(albumOf({{u16(movie), u"a movie", 0}, {u16(photo), u"", 0}}));
    auto* player = control<ui::MoviePlayer>(1012);

    // The spy is created before the click, so a first frame shown during clickEntry is not missed.
    QSignalSpy shown(player, &ui::MoviePlayer::firstFrameShown);
    clickEntry(0);
    EXPECT_TRUE(player->isVisible());
    EXPECT_FALSE(pictureFrame()->isVisible());
    EXPECT_EQ(description()->text(), "a movie");
    ASSERT_TRUE(shown.wait(15000));
    EXPECT_EQ(player->state(), ui::MoviePlayer::State::Paused);
    EXPECT_EQ(player->videoSize(), QSize(320, 240));
    // 320×240 gives the 4:3 placement within the player's contents rectangle.
    EXPECT_EQ(player->videoWindow()->geometry(), ui::placeVideoRect(player->contentsRect(), 4.0 / 3));

    clickEntry(1);
    EXPECT_FALSE(player->isVisible());
    EXPECT_FALSE(player->hasGraph());
    EXPECT_TRUE(pictureFrame()->isVisible());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A 3-second movie cannot reach its end during the four key presses below.
TEST_F(WindowTest, SpacePlaysAndPausesTheSelectedMovie) {
    const std::filesystem::path movie = folder() / "clip.mov";
    const std::filesystem::path photo = folder() / "photo.jpg";
    ASSERT_TRUE(testing_support::makeTestMovie(movie, {.width = 160, .height = 120, .seconds = 3}));
    ASSERT_TRUE(testing_support::makeTestPicture(photo, 64, 48));
    openWindow(albumOf({{u16(movie), u"", 0}, {u16(photo), u"still", 0}}));
    auto* player = control<ui::MoviePlayer>(1012);
    QSignalSpy shown(player, &ui::MoviePlayer::firstFrameShown);
    clickEntry(0);
    ASSERT_TRUE(shown.wait(15000));
    ASSERT_EQ(player->state(), ui::MoviePlayer::State::Paused);

    // From the album list, where the user selected it, and from the movie itself once it has the focus.
    for (QWidget* target : {static_cast<QWidget*>(list()), static_cast<QWidget*>(player)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Space);
        EXPECT_EQ(player->state(), ui::MoviePlayer::State::Running);
        QTest::keyClick(target, Qt::Key_Space);
        EXPECT_EQ(player->state(), ui::MoviePlayer::State::Paused);
    }
    // Space neither moves the selection nor changes any item text compared with the saved album.
    EXPECT_EQ(list()->selectedRow(), 0);
    EXPECT_EQ(savedAlbum().itemTexts, window->album().snapshot().itemTexts);

    // On a picture, Space changes nothing.
    clickEntry(1);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(list()->selectedRow(), 1);
    // The description of the selected picture stays as it was, and no dialog message appears.
    EXPECT_EQ(description()->text(), "still");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
