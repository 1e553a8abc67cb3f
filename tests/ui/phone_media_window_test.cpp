// Phone media in the window: a photo stored on its side and a portrait movie
// are shown upright, and files and folders dropped from a file manager are added.
#include "support/phone_media.h"
#include "support/test_support.h"
#include "ui/movie_player.h"
#include "window_fixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace {

using window_testing::u16;
using window_testing::WindowTest;

// Whether the picture's top-left quarter is clearly its brightest (the
// fixtures' mark of "upright").
bool brightTopLeft(const QImage& picture) {
    // The average grey is taken over a block a quarter of the width by a quarter of the height,
    // placed at the given corner.
    const auto average = [&](int left, int top) {
        const int w = picture.width() / 4;
        const int h = picture.height() / 4;
        double sum = 0;
        for (int y = top; y < top + h; ++y) {
            for (int x = left; x < left + w; ++x) sum += qGray(picture.pixel(x, y));
        }
        return sum / (w * h);
    };
    // For a 120 x 160 picture the blocks are 30 x 40, with right = 90 and bottom = 120.
    const int right = picture.width() - picture.width() / 4;
    const int bottom = picture.height() - picture.height() / 4;
    const double topLeft = average(0, 0);
    // The top-left block must beat each of the other three corners by more than 60 grey levels,
    // not just be the brightest.
    return topLeft > average(right, 0) + 60 && topLeft > average(right, bottom) + 60 &&
           topLeft > average(0, bottom) + 60;
}

TEST(PlaybackPicture, IsTurnedOnlyWhenItArrivesSideways) {
    // Only the sizes matter, because the check reads no pixels.
    const QImage landscape(64, 48, QImage::Format_RGB32);
    const QImage portrait(48, 64, QImage::Format_RGB32);
    const struct {
        const char* name;
        const QImage& picture;
        int turn;
        QSize expected;
    } cases[] = {
        {"no rotation", landscape, 0, {64, 48}},
        {"stored sideways, turned", landscape, 90, {48, 64}},
        {"turned the other way", landscape, 270, {48, 64}},
        {"already upright", portrait, 90, {48, 64}},
        {"upside down: the framework's own turn", landscape, 180, {64, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The upright size is 48 x 64. The cases expect a 90 or 270 turn to swap a landscape
        // picture, an already matching portrait to be left alone, and 180 to leave the shape
        // unchanged.
        EXPECT_EQ(ui::uprightPlaybackPicture(c.picture, c.turn, QSize(48, 64)).size(), c.expected);
    }
}

// Whatever way a movie was recorded, its played pictures are upright in a
// frame of the upright shape.
TEST(PhoneMoviePlayback, EveryRotationPlaysUpright) {
    testing_support::TempDir folder;
    ui::MoviePlayer player;
    player.setGeometry(0, 0, 483, 315);
    QStringList messages;
    // Every message the player reports is collected. The final check requires that none came from
    // any of the three movies.
    player.initialise([&messages](const QString& text) { messages << text; });
    player.show();
    for (int turn : {90, 180, 270}) {
        SCOPED_TRACE(turn);
        // A 90 or 270 turn gives a portrait movie of 120 x 160. A 180 turn keeps it landscape at
        // 160 x 120.
        const bool portrait = turn != 180;
        const QSize upright = portrait ? QSize(120, 160) : QSize(160, 120);
        const std::filesystem::path movie = folder / ("turned" + std::to_string(turn) + ".mp4");
        ASSERT_TRUE(testing_support::writeStoredMovie(movie, upright.width(), upright.height(), turn));
        // The spy is connected before the calls that show the first frame, so it cannot miss the
        // signal.
        QSignalSpy firstFrame(&player, &ui::MoviePlayer::firstFrameShown);
        // For each movie the player is driven in this order: build the graph, open the movie, show
        // its first frame.
        player.createGraph();
        player.openMovie(movie);
        player.showFirstFrame();
        ASSERT_TRUE(firstFrame.wait(15000));
        EXPECT_EQ(player.videoSize(), upright);
        // The fixture's bright top-left corner shows up at the top left only if the frame is
        // displayed upright.
        EXPECT_TRUE(brightTopLeft(player.videoWindow()->grab().toImage()));

        QSignalSpy ended(&player, &ui::MoviePlayer::endOfStream);
        // A click starts playback, and the test then waits up to 15 seconds for the end of the
        // stream.
        QTest::mouseClick(&player, Qt::LeftButton);
        ASSERT_TRUE(ended.wait(15000));
        EXPECT_EQ(player.videoWindow()->geometry(),
                  ui::placeVideoRect(player.contentsRect(), double(upright.width()) / upright.height()));
        EXPECT_TRUE(brightTopLeft(player.videoWindow()->grab().toImage()));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(WindowTest, ASidewaysPhotoAndAPortraitMovieAreAddedAndShownUpright) {
    const std::filesystem::path photo = folder() / "IMG_0001.jpg";
    const std::filesystem::path movie = folder() / "VID_0002.mp4";
    // The photo is stored at 120 x 160 with a 90-degree turn. The movie is written with the same
    // size and turn.
    ASSERT_TRUE(testing_support::writeStoredPicture(photo, 120, 160, 90));
    ASSERT_TRUE(testing_support::writeStoredMovie(movie, 120, 160, 90));
    openWindow({});
    // The next open-files dialog answers with these two paths. Button 1004 asks for them.
    dialogs.filesToOpen = {{QString::fromStdString(photo.string()), QString::fromStdString(movie.string())}};
    clickButton(1004);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    // The list records 90 for the photo and 0 for the movie.
    EXPECT_EQ(listAngles(), (std::vector<int>{90, 0}));

    clickEntry(0);
    const QImage shown = pictureFrame()->picture();
    ASSERT_FALSE(shown.isNull());
    // Shown upright, the picture is taller than it is wide.
    EXPECT_GT(shown.height(), shown.width());
    EXPECT_TRUE(brightTopLeft(shown));

    auto* player = control<ui::MoviePlayer>(1012);
    // The spy is connected before the entry is clicked, so the first-frame signal cannot be
    // missed.
    QSignalSpy firstFrame(player, &ui::MoviePlayer::firstFrameShown);
    clickEntry(1);
    ASSERT_TRUE(firstFrame.wait(15000));
    EXPECT_EQ(player->videoSize(), QSize(120, 160));
    const QRect frame = player->videoWindow()->geometry();
    EXPECT_EQ(frame, ui::placeVideoRect(player->contentsRect(), 120.0 / 160));
    EXPECT_GT(frame.height(), frame.width());
    EXPECT_TRUE(brightTopLeft(player->videoWindow()->grab().toImage()));

    // Played, the pictures stay upright in the same frame.
    QSignalSpy ended(player, &ui::MoviePlayer::endOfStream);
    QTest::mouseClick(player, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 15000));
    // Playing must not move or resize the frame the first picture was shown in.
    EXPECT_EQ(player->videoWindow()->geometry(), frame);
    EXPECT_TRUE(brightTopLeft(player->videoWindow()->grab().toImage()));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
}

TEST_F(WindowTest, DroppedFilesAndAFolderAreAddedAndUnknownKindsNamedOnce) {
    const std::filesystem::path album = folder() / "holiday";
    std::filesystem::create_directories(album / "day 1");
    ASSERT_TRUE(testing_support::writeStoredPicture(folder() / "single.png", 40, 30, 0));
    ASSERT_TRUE(testing_support::writeStoredPicture(folder() / "side.jpg", 30, 40, 270));
    ASSERT_TRUE(testing_support::writeStoredPicture(album / "b.webp", 40, 30, 0));
    ASSERT_TRUE(testing_support::writeStoredPicture(album / "day 1" / "a.heic", 40, 30, 0));
    // Both files hold one byte of text. notes.txt is the one expected to be reported as unknown.
    testing_support::writeFile(album / "notes.txt", "x");
    testing_support::writeFile(album / "clip.MTS", "x");
    openWindow({});

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder() / "single.png").string())),
                  QUrl::fromLocalFile(QString::fromStdString((folder() / "side.jpg").string())),
                  QUrl::fromLocalFile(QString::fromStdString(album.string()))});
    // The window must accept the drag on entering, or the drop would never be delivered.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    // Adding happens later than the drop event, so the list is polled for up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->count() > 0; }, 5000));

    const auto path = [](const std::filesystem::path& file) { return QString::fromStdString(file.string()); };
    EXPECT_EQ(listPaths(), (QStringList{path(folder() / "single.png"), path(folder() / "side.jpg"),
                                        path(album / "b.webp"), path(album / "clip.MTS"),
                                        path(album / "day 1" / "a.heic")}));
    EXPECT_EQ(listAngles(), (std::vector<int>{0, 270, 0, 0, 0}));
    ASSERT_EQ(dialogs.messages.size(), 1);
    // One message names the file that was left out, on its own last line.
    EXPECT_TRUE(dialogs.messages[0].endsWith("\nnotes.txt")) << dialogs.messages[0].toStdString();
    EXPECT_EQ(savedAlbum().entries.size(), 5u);

    // Nothing text-like is taken: a drag without local files is refused.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so an accepted result could only come from the window.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(WindowTest, DropsAreTakenAsACopyOrALinkNeverAsAMove) {
    ASSERT_TRUE(testing_support::writeStoredPicture(folder() / "keep.jpg", 40, 30, 0));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder() / "keep.jpg").string()))});
    const struct {
        const char* name;
        Qt::DropActions offered;
        Qt::DropAction proposed;  // the source's preference
        Qt::DropAction taken;     // IgnoreAction: refused
    } cases[] = {
        {"copy, link and move, move preferred", Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::MoveAction,
         Qt::CopyAction},
        {"copy only", Qt::CopyAction, Qt::CopyAction, Qt::CopyAction},
        {"link and move", Qt::LinkAction | Qt::MoveAction, Qt::MoveAction, Qt::LinkAction},
        {"link only", Qt::LinkAction, Qt::LinkAction, Qt::LinkAction},
        {"move only", Qt::MoveAction, Qt::MoveAction, Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new window, so the list starts empty.
        openWindow({});
        QDragEnterEvent enter(QPoint(20, 20), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(c.proposed);
        QCoreApplication::sendEvent(window.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken != Qt::IgnoreAction);
        QDragMoveEvent move(QPoint(30, 30), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(c.proposed);
        QCoreApplication::sendEvent(window.get(), &move);
        EXPECT_EQ(move.isAccepted(), c.taken != Qt::IgnoreAction);
        QDropEvent drop(QPointF(30, 30), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(c.proposed);
        // The drop starts out refused, so acceptance must come from the window itself.
        drop.setAccepted(false);
        QCoreApplication::sendEvent(window.get(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.taken != Qt::IgnoreAction);
        if (c.taken != Qt::IgnoreAction) {
            EXPECT_EQ(enter.dropAction(), c.taken);
            EXPECT_EQ(move.dropAction(), c.taken);
            EXPECT_EQ(drop.dropAction(), c.taken);
            EXPECT_TRUE(QTest::qWaitFor([&] { return list()->count() == 1; }, 5000));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(list()->count(), 0);
        }
        // Whatever action was taken, the dropped file is still in place afterwards.
        EXPECT_TRUE(std::filesystem::exists(folder() / "keep.jpg"));
    }
}

}  // namespace
