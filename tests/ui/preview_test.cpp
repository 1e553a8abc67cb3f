// The preview decodes pictures on a worker thread: with a decode held on a
// latch the window still takes keys and selection changes, the newest
// request wins, stale results are dropped, and a turn of the picture shown
// turns the held copy without decoding again.
#include "imaging/fit_in_box.h"
#include "support/media_fixtures.h"
#include "window_fixture.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace window_testing;

namespace {

namespace fs = std::filesystem;

// Holds every decode until released; records which files were decoded on which thread.
struct DecodeLatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::vector<fs::path> decoded;
    std::vector<std::thread::id> threads;

    ui::PreviewDecodeFunction function() {
        return [this](const fs::path& path, QSize box) {
            {
                std::unique_lock lock(mutex);
                decoded.push_back(path);
                threads.push_back(std::this_thread::get_id());
                changed.notify_all();
                changed.wait(lock, [this] { return open; });
            }
            return ui::decodeHeldPicture(path, box);
        };
    }
    bool waitForDecodes(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return decoded.size() >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class PreviewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(testing_support::makeTestPicture(folder() / "wide.jpg", 160, 90));
        ASSERT_TRUE(testing_support::makeTestPicture(folder() / "tall.jpg", 60, 120));
        ASSERT_TRUE(testing_support::makeTestPicture(folder() / "square.jpg", 80, 80));
    }
    // A latched decode is released at the end even when an expectation fails,
    // so the worker never keeps the window from closing.
    void TearDown() override {
        latch.release();
        WindowTest::TearDown();
    }

    QSize fittedSize(int width, int height) const {
        const QSize box = pictureFrame()->box();
        const core::PictureSize fitted = core::fitInBox(width, height, box.width(), box.height());
        return {fitted.width, fitted.height};
    }

    fs::path wide() const { return folder() / "wide.jpg"; }
    fs::path tall() const { return folder() / "tall.jpg"; }
    fs::path square() const { return folder() / "square.jpg"; }
    DecodeLatch latch;
};

TEST_F(PreviewTest, TheWindowAnswersWhileADecodeIsHeldAndOnlyTheNewestIsShown) {
    openWindow(albumOf({{u16(wide()), u"wide", 0}, {u16(tall()), u"tall", 0}, {u16(square()), u"square", 0}}));
    window->picturePreview().useDecodeFunction(latch.function());

    clickEntryOnly(0);
    ASSERT_TRUE(latch.waitForDecodes(1));
    EXPECT_TRUE(pictureFrame()->isBusy());
    EXPECT_TRUE(pictureFrame()->picture().isNull());

    // A key press and two selection changes are handled while the decode is held.
    QTest::keyClicks(description(), "!");
    EXPECT_EQ(savedAlbum().description(u16(wide())), u"wide!");
    clickEntryOnly(1);
    clickEntryOnly(2);
    EXPECT_EQ(description()->text(), "square");
    EXPECT_TRUE(pictureFrame()->isBusy());

    latch.release();
    waitForPreview();
    EXPECT_FALSE(pictureFrame()->isBusy());
    // The wide picture's result came too late and was dropped; the tall one's
    // request was replaced before it started; the square one is shown.
    EXPECT_EQ(pictureFrame()->pictureRect().size(), fittedSize(80, 80));
    std::lock_guard lock(latch.mutex);
    EXPECT_EQ(latch.decoded, (std::vector<fs::path>{wide(), square()}));
    for (const std::thread::id thread : latch.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(PreviewTest, TurningThePictureShownDecodesNothing) {
    openWindow(albumOf({{u16(wide()), u"", 0}, {u16(tall()), u"", 0}}));
    latch.release();
    window->picturePreview().useDecodeFunction(latch.function());
    clickEntry(0);
    ASSERT_EQ(pictureFrame()->pictureRect().size(), fittedSize(160, 90));

    const std::vector<QSize> turned = {fittedSize(90, 160), fittedSize(160, 90), fittedSize(90, 160),
                                       fittedSize(160, 90)};
    for (const QSize& size : turned) {
        QTest::mouseClick(pictureFrame(), Qt::RightButton);
        EXPECT_FALSE(pictureFrame()->isBusy());
        EXPECT_EQ(pictureFrame()->pictureRect().size(), size);
    }
    // Another entry is decoded; coming back decodes the first one again.
    clickEntry(1);
    clickEntry(0);
    EXPECT_EQ(pictureFrame()->pictureRect().size(), fittedSize(160, 90));

    std::lock_guard lock(latch.mutex);
    EXPECT_EQ(latch.decoded, (std::vector<fs::path>{wide(), tall(), wide()}));
}

TEST_F(PreviewTest, APipeNamedLikeAPictureShowsNothingAndBlocksNothing) {
    ASSERT_EQ(::mkfifo((folder() / "x.jpg").c_str(), 0644), 0);
    openWindow(albumOf({{u16(folder() / "x.jpg"), u"pipe", 0}, {u16(square()), u"", 0}}));
    clickEntry(0);  // waits at most ten seconds for the preview
    EXPECT_FALSE(pictureFrame()->isBusy());
    EXPECT_TRUE(pictureFrame()->picture().isNull());
    EXPECT_EQ(description()->text(), "pipe");
    clickEntry(1);
    EXPECT_EQ(pictureFrame()->pictureRect().size(), fittedSize(80, 80));
}

}  // namespace
