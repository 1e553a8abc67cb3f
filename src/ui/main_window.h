#pragma once
// The album editor window (dialog 102). It owns the album; jobs read it
// through the shared album's snapshots. Every edit goes through the shared
// album and then saves "photo.gal" among the user's files. Controls carry
// their resource numbers as object names ("1000" is the album list).
// Everything here runs on the GUI thread.
#include "album/album_edit.h"
#include "album/shared_album.h"
#include "ui/dialog_provider.h"
#include "ui/save_failure_notice.h"
#include "ui/status_hints.h"

#include <QDialog>

#include <filesystem>
#include <initializer_list>
#include <memory>

class QLineEdit;
class QLabel;
class QProgressBar;
class QMenuBar;
class QFrame;

namespace ui {

class AlbumList;
class HoverInfo;
class PromotionLine;
class ImageButton;
class LinkLabel;
class MoviePlayer;
class PictureFrame;
class PicturePreview;
class WindowJobs;

class MainWindow : public QDialog {
    Q_OBJECT
public:
    // `dialogs` answers the window's questions; without one Qt's dialogs are used.
    explicit MainWindow(DialogProvider* dialogs = nullptr, QWidget* parent = nullptr);

    // The item data role of a list row whose file cannot be read (bool).
    static constexpr int kMissingFileRole = Qt::UserRole + 1;
    ~MainWindow() override;

    core::SharedAlbum& album() { return m_album; }
    // The picture area's content; pictures are decoded on its worker thread.
    PicturePreview& picturePreview() { return *m_preview; }

    // Loads an album file into the window's album before the window is shown;
    // a missing or damaged file leaves the album empty. A file that is there
    // but cannot be read is renamed aside (the first save would overwrite
    // it), and the user is told once, when the window is first shown.
    bool loadInitialAlbum(const std::filesystem::path& path);

    // Fills the controls from the album (list, name, alias); runs once, at the
    // latest when the window is first shown.
    void initialise();

    // The commands, as the buttons, keys and menu run them.
    void addItems();
    // Adds files and folders as the add dialog and a drop do: a folder gives
    // the pictures and movies inside it, sorted by path; files of an unknown
    // kind are named in one message and not added; pictures start upright.
    void addFiles(const QStringList& paths);
    void removeSelected();
    void sortByFileName();
    void moveUp();
    void moveDown();
    void rotateSelected(core::Turn turn);
    void selectNext();
    void saveAlbumAs();
    void openAlbum();
    void clearList();
    void setDescriptionsFromFileNames();
    void showHelp();
    void showAbout();

    // While a gallery build or an upload runs, the editing controls and the
    // menu commands that change the album are disabled (the alias and button
    // 1006 stay usable, so the user can stop the job) and button 1006 shows
    // its stop face.
    void setJobRunning(bool running);

    // Button 1006: builds and publishes a gallery, or stops the running job.
    void startBuildOrPublish();
    WindowJobs& jobs() { return *m_jobs; }

    // The status-line hints: a successful upload stops them, "Clear list"
    // starts them again. They stay quiet while a job runs.
    void startHintTimer();
    void stopHintTimer();
    StatusHints& statusHints() { return *m_hints; }
    // The information popup over the album list.
    HoverInfo& hoverInfo() { return *m_hoverInfo; }
    PromotionLine& promotionLine() { return *m_promotions; }

    // Shows the selected entry: its description in field 1001 (stored again
    // and saved), a picture in the preview; a movie leaves the preview empty.
    void showSelectedItem();
    void drawSelectedPicture();

    // Closing stops a running job (the program never waits long for it) and
    // closes the movie player.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void arrangeControls();
    void restoreWindowSize();
    void rememberWindowSize() const;
    void createMenu();
    void connectControls();
    void createGuidance();
    HintState hintState();

    int selectedIndex() const;
    void selectRow(int row);   // a selection made by the window, not the user
    void syncList();           // the list shows the album's entries and angles
    void markMissingFiles();   // rows whose file cannot be read get a mark and say so
    void saveDefaultAlbum();
    // Before File > Open, Sort or Clear list replaces the album: the album as
    // it is now becomes the backup beside "photo.gal".
    void keepBackup();
    void tellSaveFailure(const QString& message);
    void updateDescriptionEnabled();
    void showSelectedDescription();
    void updateFrameCursor();
    void clearPreview();

    void storeDescription();
    void putDescription(const QString& text);
    void putAlbumName(const QString& text);
    void putAlias(const QString& text);
    void handleListKey(int key);
    void listFocused(Qt::FocusReason reason);
    void openSelectedFile();
    void openOptions();
    // Moves the focus off the controls a job disables, so that it never lands
    // on the alias field by itself.
    void parkFocus(bool running, std::initializer_list<QWidget*> editingControls);
    void rememberAddFolder(const QString& folder);

    std::unique_ptr<DialogProvider> m_ownDialogs;
    DialogProvider* m_dialogs;
    // Shared with the running job, which may still be finishing when the window goes away.
    std::shared_ptr<core::SharedAlbum> m_sharedAlbum = std::make_shared<core::SharedAlbum>();
    core::SharedAlbum& m_album = *m_sharedAlbum;
    bool m_initialised = false;
    bool m_buildFinished = false;  // a gallery build has finished; Add clears it
    QString m_startupNotice;       // told once when the window is first shown
    QString m_addFolder;           // where the Add dialog opens; empty: the dialog's choice
    SaveFailureNotice m_saveFailures;

    QMenuBar* m_menuBar = nullptr;
    QWidget* m_client = nullptr;
    AlbumList* m_list = nullptr;
    QLineEdit* m_description = nullptr;
    QProgressBar* m_progress = nullptr;
    PictureFrame* m_pictureFrame = nullptr;
    std::unique_ptr<PicturePreview> m_preview;  // a plain member: gone before the child frame it draws into
    MoviePlayer* m_movieFrame = nullptr;
    ImageButton* m_addButton = nullptr;
    ImageButton* m_removeButton = nullptr;
    ImageButton* m_sortButton = nullptr;
    ImageButton* m_upButton = nullptr;
    ImageButton* m_downButton = nullptr;
    ImageButton* m_optionsButton = nullptr;
    ImageButton* m_publishButton = nullptr;
    QLabel* m_descriptionCaption = nullptr;
    QLabel* m_albumNameCaption = nullptr;
    QLineEdit* m_albumName = nullptr;
    QLabel* m_aliasCaption = nullptr;
    QLineEdit* m_alias = nullptr;
    QLabel* m_status = nullptr;
    LinkLabel* m_makerLink = nullptr;
    LinkLabel* m_promotionLink = nullptr;

    bool m_jobRunning = false;
    StatusHints* m_hints = nullptr;
    HoverInfo* m_hoverInfo = nullptr;
    PromotionLine* m_promotions = nullptr;
    WindowJobs* m_jobs = nullptr;
    QList<QAction*> m_albumCommands;  // menu commands disabled while a job runs
};

}  // namespace ui
