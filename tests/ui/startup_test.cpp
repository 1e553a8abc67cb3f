/*
 * Starts the application on a temporary program folder and checks what start-up does with what it
 * finds there. It covers the caption with and without the text file copied from the real program
 * folder, loading the default album "photo.gal", keeping a damaged album aside, and removing
 * temporary files left by an interrupted save. Each test calls startUp and shutDown on the same
 * Application object. The main function chooses the offscreen platform before QApplication is
 * built, so the tests also run where no display is set.
 */
#include "album/album_file.h"
#include "app/app_context.h"
#include "support/test_support.h"
#include "ui/application.h"

#include <QApplication>
#include <gtest/gtest.h>

using testing_support::TempDir;

namespace {

TEST(Startup, WithoutTextFileTheCaptionShowsTheKey) {
    TempDir folder;
    ui::Application application(folder.path());
    application.startUp();
    ASSERT_NE(application.mainWindow(), nullptr);
    // With no app.dat in the folder there is no text table to look the caption up in, so the bare
    // key stays as the title.
    EXPECT_EQ(application.mainWindow()->windowTitle(), "ProgName");
    EXPECT_TRUE(application.mainWindow()->album().snapshot().empty());
    application.shutDown();  // no promoview in this folder: ignored
}

TEST(Startup, LoadsTextsAndTheDefaultAlbumFromTheProgramFolder) {
    TempDir folder;
    // Copying the real app.dat gives start-up a text table, so the caption becomes the looked-up
    // program name instead of the key.
    std::filesystem::copy_file(testing_support::programFolder() / "app.dat", folder / "app.dat");
    core::Album album;
    album.entries = {{u"/a.jpg", 90}};
    album.albumName = u"Trip";
    ASSERT_TRUE(core::saveAlbum(folder / "photo.gal", album));

    ui::Application application(folder.path());
    application.startUp();
    EXPECT_EQ(application.mainWindow()->windowTitle(), "Pictavo");
    const core::Album loaded = application.mainWindow()->album().snapshot();
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.albumName, u"Trip");
    application.shutDown();
}

TEST(Startup, DamagedDefaultAlbumStartsEmptyAndIsKeptAside) {
    TempDir folder;
    const std::string damaged("\x01\x00\x00\x00\xFF", 5);
    testing_support::writeFile(folder / "photo.gal", damaged);
    ui::Application application(folder.path());
    application.startUp();
    EXPECT_TRUE(application.mainWindow()->album().snapshot().empty());
    // The damaged album is kept under "photo.gal.damaged" with its bytes unchanged, while the
    // window opens on an empty album.
    EXPECT_EQ(testing_support::readFile(folder / "photo.gal.damaged"), damaged);
    application.shutDown();
}

TEST(Startup, RemovesTemporaryFilesLeftByAKilledSave) {
    TempDir folder;
    // The files are dated five minutes back, so the test does not depend on how start-up treats
    // files written moments ago.
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {"photo.gal.00000000000000aa.tmp", "options.cfg.00000000000000bb.tmp", "notes.tmp"}) {
        testing_support::writeFile(folder / name, "partial");
        std::filesystem::last_write_time(folder / name, longAgo);
    }
    ui::Application application(folder.path());
    application.startUp();
    EXPECT_FALSE(std::filesystem::exists(folder / "photo.gal.00000000000000aa.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "options.cfg.00000000000000bb.tmp"));
    // Only the names made from a saved file's name, a stamp and ".tmp" are removed; a plain
    // "notes.tmp" stays.
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.tmp"));
    application.shutDown();
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs without the test environment: choose offscreen when no display is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        // This has to happen before the QApplication below is constructed, because the platform
        // plugin is chosen during that construction.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
