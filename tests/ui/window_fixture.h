/*
 * Provides the base for window tests. ScriptedDialogs replays queued answers and records every
 * request. WindowTest points the global app context at a temporary program folder, loads the real
 * text table and redirects XDG_CONFIG_HOME. A test calls openWindow first, which saves the album
 * as photo.gal and builds the MainWindow on that file. The helpers then find controls by the
 * number used as their object name, click list rows, wait for the preview worker and read back the
 * saved album, and TearDown destroys the window before restoring the environment.
 */
#pragma once
// A real album editor window in a temporary program folder, with a dialog
// provider whose answers the test sets and whose questions it records.
#include "album/album_file.h"
#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "support/test_support.h"
#include "ui/album_list.h"
#include "ui/dialog_provider.h"
#include "ui/main_window.h"
#include "ui/picture_frame.h"
#include "ui/picture_preview.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>

namespace window_testing {

class ScriptedDialogs : public ui::DialogProvider {
public:
    std::deque<QStringList> filesToOpen;  // one answer per Add; empty: cancelled
    QString fileToOpen;
    QString fileToSave;
    QString folderToChoose;  // empty: cancelled
    std::deque<bool> answers;  // Yes/No questions

    std::vector<ui::FileDialogRequest> requests;
    QStringList messages;
    QStringList questions;
    QStringList defaultNoQuestions;  // also in questions
    QStringList folderTitles;
    QList<QUrl> opened;

    // Each call takes the front answer, so a test queues one list per Add in the order the window
    // asks; every request is kept for checks.
    QStringList chooseFilesToOpen(QWidget*, const ui::FileDialogRequest& request) override {
        requests.push_back(request);
        if (filesToOpen.empty()) return {};
        QStringList answer = filesToOpen.front();
        filesToOpen.pop_front();
        return answer;
    }
    QString chooseFileToOpen(QWidget*, const ui::FileDialogRequest& request) override {
        requests.push_back(request);
        return fileToOpen;
    }
    QString chooseFileToSave(QWidget*, const ui::FileDialogRequest& request) override {
        requests.push_back(request);
        return fileToSave;
    }
    // The title is recorded; an empty folderToChoose acts as a cancelled choice.
    QString chooseFolder(QWidget*, const QString& title, const QString&) override {
        folderTitles << title;
        return folderToChoose;
    }
    void showMessage(QWidget*, const QString& text, ui::MessageIcon) override { messages << text; }
    bool askYesNo(QWidget*, const QString& text) override {
        questions << text;
        // When the queue is exhausted the answer is No, so an unexpected question declines instead
        // of acting.
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The question is recorded in both lists, and its answer comes from the same queue as
    // askYesNo, so tests queue answers for both kinds in the order they are asked.
    bool askYesNoDefaultNo(QWidget* owner, const QString& text) override {
        defaultNoQuestions << text;
        return askYesNo(owner, text);
    }
    void openExternally(const QUrl& url, QObject* context, std::function<void()> onFailure) override {
        opened << url;
        if (openFails && context && onFailure) onFailure();
    }
    bool openFails = false;  // as without a browser that can start
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::AppContext& context = core::appContext();
        // Appending an empty part gives the folder path a trailing separator.
        context.programFolder = m_folder.path() / "";
        // The user's desktop settings (the window's size) start afresh too.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_oldConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
        // The text table is read from the real program folder's app.dat, not from the temporary
        // one.
        context.textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
    }

    void TearDown() override {
        // The window goes first, so it is destroyed before XDG_CONFIG_HOME is restored or removed.
        window.reset();
        if (m_oldConfigHome) {
            ::setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    const testing_support::TempDir& folder() const { return m_folder; }
    std::filesystem::path albumFile() const { return m_folder / "photo.gal"; }

    // Opens the window on `album` saved as "photo.gal", as start-up does.
    void openWindow(const core::Album& album) {
        // A failed ASSERT here only leaves this helper; the calling test goes on running unless it
        // checks for the fatal failure itself.
        ASSERT_TRUE(core::saveAlbum(albumFile(), album));
        window = std::make_unique<ui::MainWindow>(&dialogs);
        window->loadInitialAlbum(albumFile());
        window->show();
        // Processing events lets the window's show events run before the test starts clicking.
        QCoreApplication::processEvents();
    }

    core::Album savedAlbum() const {
        core::Album album;
        // The album is read back from photo.gal, so it holds only what the window has already
        // saved.
        EXPECT_TRUE(core::loadAlbum(albumFile(), album));
        return album;
    }
    std::string savedBytes() const { return testing_support::readFile(albumFile()); }

    template <typename Widget = QWidget>
    Widget* control(int id) const {
        // Controls are found by an object name that is their number as text; a missing one is
        // reported with its number and null is returned.
        auto* widget = window->findChild<Widget*>(QString::number(id));
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }
    ui::AlbumList* list() const { return control<ui::AlbumList>(1000); }
    QLineEdit* description() const { return control<QLineEdit>(1001); }
    ui::PictureFrame* pictureFrame() const { return control<ui::PictureFrame>(1003); }

    // A click on the entry, as the user selects it; then the preview's decode
    // on its worker thread is waited for.
    void clickEntry(int row) {
        clickEntryOnly(row);
        waitForPreview();
    }
    void clickEntryOnly(int row) {
        QListWidgetItem* item = list()->item(row);
        ASSERT_NE(item, nullptr);
        // The click goes to the list's viewport at the centre of the item's rectangle, as a mouse
        // selection would.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    }
    void waitForPreview() {
        // Waits up to ten seconds for the preview to go idle; a timeout is a non-fatal failure,
        // and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->picturePreview().busy(); }, 10000));
    }
    void clickButton(int id) { QTest::mouseClick(control(id), Qt::LeftButton); }
    void runMenu(int command) {
        auto* action = window->findChild<QAction*>(QString::number(command));
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    std::vector<int> listAngles() const {
        std::vector<int> angles;
        // Each row's angle is read from its Qt::UserRole data.
        for (int row = 0; row < list()->count(); ++row) angles.push_back(list()->item(row)->data(Qt::UserRole).toInt());
        return angles;
    }
    QStringList listPaths() const {
        QStringList paths;
        for (int row = 0; row < list()->count(); ++row) paths << list()->item(row)->text();
        return paths;
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<ui::MainWindow> window;

private:
    testing_support::TempDir m_folder;
    std::optional<std::string> m_oldConfigHome;
};

// An album from (path, description, angle) rows.
inline core::Album albumOf(std::initializer_list<std::tuple<std::u16string, std::u16string, int>> items) {
    core::Album album;
    for (const auto& [path, text, angle] : items) {
        // Each path also gets an item text made from its description and angle, keyed by the same
        // path.
        album.entries.push_back({path, angle});
        album.itemTexts[path] = core::makeItemText(text, angle);
    }
    return album;
}

inline std::u16string u16(const std::filesystem::path& path) { return core::fromPath(path); }

}  // namespace window_testing
