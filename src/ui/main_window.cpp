#include "ui/main_window.h"

#include "album/album_file.h"
#include "app/app_context.h"
#include "app/media_paths.h"
#include "app/text.h"
#include "app/text_table.h"
#include "app/user_folders.h"
#include "intake/media_intake.h"
#include "ui/about_dialog.h"
#include "ui/album_list.h"
#include "ui/control_tooltips.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_units.h"
#include "ui/hover_info.h"
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "ui/movie_player.h"
#include "ui/options_dialog.h"
#include "ui/picture_frame.h"
#include "ui/picture_preview.h"
#include "ui/promotion_line.h"
#include "ui/resource_ids.h"
#include "ui/window_jobs.h"
#include "ui/window_look.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace ui {

namespace {

// The maker's web site, where both link lines point until a promotion is shown.
const QString kMakerWebSite = QStringLiteral("https://www.corvanta.example/");
const QString kMakerLine = QStringLiteral("Corvanta \u2014 www.corvanta.example");

const FileFilter kGalleryFilter{QStringLiteral("Gallery files (*.gal)"), QStringLiteral("*.gal")};
const FileFilter kAllFilesFilter{QStringLiteral("All files"), QStringLiteral("*.*")};

constexpr int kNoLengthLimit = std::numeric_limits<int>::max();
constexpr int kNoticeMilliseconds = 8000;  // a notice on the status line before the hints go on

QString text(const char16_t* key) { return QString::fromStdU16String(core::lookupText(key)); }
QString qs(const std::u16string& value) { return QString::fromStdU16String(value); }
std::u16string u16(const QString& value) { return value.toStdU16String(); }

std::filesystem::path defaultAlbumPath() { return core::appContext().userFile("photo.gal"); }

// One path a line, at most kListedInMessage of them; the rest are counted.
constexpr size_t kListedInMessage = 12;
QString pathListForMessage(const std::vector<std::u16string>& paths) {
    QStringList lines;
    for (size_t i = 0; i < paths.size() && i < kListedInMessage; ++i) lines << qs(paths[i]);
    if (paths.size() > kListedInMessage) {
        lines << text(u"AndMore").arg(static_cast<qulonglong>(paths.size() - kListedInMessage));
    }
    return lines.join(u'\n');
}

// Every picture and movie kind the program takes, from the one table of kinds.
FileFilter mediaFilter() {
    QStringList patterns;
    for (const std::u16string& pattern : core::extensionPatterns(core::MediaKind::Unknown)) patterns << qs(pattern);
    return {text(u"PhotosAndMovies"), patterns.join(u';')};
}

// The local files and folders a drag from a file manager carries.
QStringList droppedPaths(const QMimeData* data);

// Takes a drag of files as a copy, or as a link when the source offers only
// that; never as a move, which tells a file manager that honours it to delete
// the user's originals. Refused when neither is offered.
bool acceptFileDrag(QDropEvent* event) {
    const Qt::DropActions offered = event->possibleActions();
    Qt::DropAction action = Qt::IgnoreAction;
    if (offered.testFlag(Qt::CopyAction)) {
        action = Qt::CopyAction;
    } else if (offered.testFlag(Qt::LinkAction)) {
        action = Qt::LinkAction;
    }
    if (action == Qt::IgnoreAction || droppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

// The window's last size and the Add dialog's folder, among the user's
// settings of the desktop (not the album's files: they belong to the user,
// whichever program folder runs).
const QString kAddFolderKey = QStringLiteral("add/folder");
std::filesystem::path windowSizeFile() {
    const std::filesystem::path folder = core::userConfigFolder();
    return folder.empty() ? folder : folder / "window.ini";
}

}  // namespace

MainWindow::MainWindow(DialogProvider* dialogs, QWidget* parent) : QDialog(parent), m_dialogs(dialogs) {
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<QtDialogProvider>();
        m_dialogs = m_ownDialogs.get();
    }
    setObjectName(QStringLiteral("102"));
    setFont(dialogFont());
    // A main window that can be resized, minimised and maximised.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(text(u"ProgName"));
    setWindowIcon(windowIcon128());
    // Photos, movies and folders can be dropped onto the window from a file manager.
    setAcceptDrops(true);
    createControls();
    createMenu();
    connectControls();
    createGuidance();
    restoreWindowSize();

    JobWindowParts parts;
    parts.owner = this;
    parts.dialogs = m_dialogs;
    parts.progress = m_progress;
    parts.status = m_status;
    parts.button = m_publishButton;
    parts.setJobRunning = [this](bool running) { setJobRunning(running); };
    parts.markBuildFinished = [this] { m_buildFinished = true; };
    parts.stopHintTimer = [this] { stopHintTimer(); };
    parts.album = m_sharedAlbum;
    m_jobs = new WindowJobs(std::move(parts), this);
    // The line that says a build was stopped is read before the hints go on.
    connect(m_jobs, &WindowJobs::buildStopped, this, [this] { m_hints->holdLine(kNoticeMilliseconds); });
    m_movieFrame->initialise(
        [this](const QString& message) { m_dialogs->showMessage(this, message, MessageIcon::Warning); });
    m_hoverInfo->setMovieSizeSource([this] { return m_movieFrame->videoSize(); });
    connect(m_movieFrame, &MoviePlayer::videoSizeKnown, m_hoverInfo, &HoverInfo::refreshInfo);
}

MainWindow::~MainWindow() {
    m_jobs->shutDown();
    m_movieFrame->closeGraph();
}

void MainWindow::done(int result) {
    rememberWindowSize();
    m_jobs->shutDown();
    m_movieFrame->closeGraph();
    QDialog::done(result);
}

bool MainWindow::loadInitialAlbum(const std::filesystem::path& path) {
    core::Album loaded;
    if (core::loadAlbum(path, loaded)) {
        core::relocateSamplePaths(loaded, core::appContext().programFile("sample"));
        m_album.replace(std::move(loaded));
        return true;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;  // a first start
    // The first save would replace the file with the empty album: keep it
    // under another name, where the user can find it.
    if (const auto kept = core::moveAsideDamaged(path)) {
        m_startupNotice = text(u"StartAlbumDamaged") + u'\n' + qs(core::fromPath(*kept));
    } else {
        m_startupNotice = text(u"StartAlbumNotKept") + u'\n' + qs(core::fromPath(path));
    }
    return false;
}

void MainWindow::createControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new QWidget(this);
    layout->addWidget(m_client);

    // Created in the order the Tab key visits them: the album name first.
    const auto named = [](auto* control, int id) {
        control->setObjectName(QString::number(id));
        return control;
    };
    m_albumNameCaption = named(new QLabel(m_client), ids::AlbumNameCaption);
    m_albumName = named(new QLineEdit(m_client), ids::AlbumName);
    m_aliasCaption = named(new QLabel(m_client), ids::AliasCaption);
    m_alias = named(new QLineEdit(m_client), ids::Alias);
    m_pictureFrame = named(new PictureFrame(m_client), ids::PictureFrame);
    m_movieFrame = named(new MoviePlayer(m_client), ids::MoviePlayer);
    m_preview = std::make_unique<PicturePreview>(*m_pictureFrame);
    m_list = named(new AlbumList(m_client), ids::AlbumList);
    m_descriptionCaption = named(new QLabel(m_client), ids::DescriptionCaption);
    m_description = named(new QLineEdit(m_client), ids::Description);
    m_progress = named(new QProgressBar(m_client), ids::Progress);
    m_addButton = named(new ImageButton(m_client), ids::AddButton);
    m_removeButton = named(new ImageButton(m_client), ids::RemoveButton);
    m_sortButton = named(new ImageButton(m_client), ids::SortButton);
    m_upButton = named(new ImageButton(m_client), ids::UpButton);
    m_downButton = named(new ImageButton(m_client), ids::DownButton);
    m_optionsButton = named(new ImageButton(m_client), ids::OptionsButton);
    m_publishButton = named(new ImageButton(m_client), ids::PublishButton);
    m_status = named(new QLabel(m_client), ids::StatusLine);
    m_makerLink = named(new LinkLabel(m_client), ids::MakerLink);
    m_promotionLink = named(new LinkLabel(m_client), ids::PromotionLink);
    arrangeControls();

    // The movie area looks like the empty picture area; the movie player draws into it.
    m_movieFrame->setFrameStyle(m_pictureFrame->frameStyle());
    m_movieFrame->setPalette(m_pictureFrame->palette());
    m_movieFrame->setAutoFillBackground(true);
    m_movieFrame->hide();
    m_description->setEnabled(false);
    // Texts of any length: a line edit would otherwise cut what it is given
    // to 32767 characters, and the cut text would be stored back.
    for (QLineEdit* field : {m_description, m_albumName, m_alias}) field->setMaxLength(kNoLengthLimit);
    m_progress->setRange(0, 99);
    m_progress->setTextVisible(false);
    m_promotionLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_makerLink->setText(kMakerLine);
}

void MainWindow::arrangeControls() {
    // The arrangement of the original dialog (in dialog units of the window's
    // font) at its smallest; the picture area and the list share any room the
    // window gains, two parts to one, and everything else keeps its size.
    const BaseUnits base = dialogBaseUnits();
    const auto dx = [&](int units) { return dialogUnitsToPixelsX(units, base); };
    const auto dy = [&](int units) { return dialogUnitsToPixelsY(units, base); };

    auto* grid = new QGridLayout(m_client);
    grid->setContentsMargins(dx(7), dy(2), dx(4), dy(2));
    grid->setHorizontalSpacing(dx(7));
    grid->setVerticalSpacing(dy(3));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_albumNameCaption);
    nameRow->addWidget(m_albumName, 1);
    grid->addLayout(nameRow, 0, 0);
    auto* aliasRow = new QHBoxLayout;
    aliasRow->addWidget(m_aliasCaption);
    aliasRow->addWidget(m_alias, 1);
    grid->addLayout(aliasRow, 0, 1);

    // The picture and the movie area share one place; one of them is shown.
    const QSize previewMinimum = dialogUnitSize(322, 210, base);
    m_pictureFrame->setMinimumSize(previewMinimum);
    m_movieFrame->setMinimumSize(previewMinimum);
    grid->addWidget(m_pictureFrame, 1, 0);
    grid->addWidget(m_movieFrame, 1, 0);
    m_list->setMinimumSize(dialogUnitSize(147, 210, base));
    // The mark of a file that is gone fits the row of text it stands beside.
    const int rowHeight = m_list->fontMetrics().height();
    m_list->setIconSize(QSize(rowHeight, rowHeight));
    grid->addWidget(m_list, 1, 1);

    // The buttons from the top of the name row to the bottom of the list, evenly spread.
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    const QSize buttonSize = dialogUnitSize(23, 21, base);
    bool first = true;
    for (ImageButton* button : {m_addButton, m_removeButton, m_sortButton, m_upButton, m_downButton,
                                m_optionsButton, m_publishButton}) {
        if (!first) buttons->addStretch(1);
        first = false;
        button->setFixedSize(buttonSize);
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 0, 2, 2, 1);

    grid->addWidget(m_descriptionCaption, 2, 0, 1, 3);
    grid->addWidget(m_description, 3, 0, 1, 3);
    m_progress->setFixedHeight(dy(8));
    grid->addWidget(m_progress, 4, 0, 1, 3);
    grid->addWidget(m_status, 5, 0, 1, 3);
    auto* links = new QHBoxLayout;
    links->addWidget(m_makerLink);
    links->addStretch(1);
    links->addWidget(m_promotionLink, 2);
    grid->addLayout(links, 6, 0, 1, 3);

    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
}

void MainWindow::restoreWindowSize() {
    const std::filesystem::path file = windowSizeFile();
    if (file.empty()) return;
    const QSettings stored(qs(core::fromPath(file)), QSettings::IniFormat);
    m_addFolder = stored.value(kAddFolderKey).toString();
    QSize size = stored.value(QStringLiteral("window/size")).toSize();
    if (size.isValid()) {
        // A size kept from a larger screen still fits this one.
        if (const QScreen* place = screen()) size = size.boundedTo(place->availableGeometry().size());
        resize(size.expandedTo(minimumSizeHint()));
    }
    if (stored.value(QStringLiteral("window/maximized"), false).toBool()) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void MainWindow::rememberWindowSize() const {
    const std::filesystem::path file = windowSizeFile();
    if (file.empty() || !core::ensurePrivateFolder(file.parent_path())) return;
    QSettings stored(qs(core::fromPath(file)), QSettings::IniFormat);
    // Maximised, the size to come back to is the one before.
    stored.setValue(QStringLiteral("window/size"), isMaximized() ? normalGeometry().size() : size());
    stored.setValue(QStringLiteral("window/maximized"), isMaximized());
}

void MainWindow::createMenu() {
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("128"));
    // Alt alone moves into the menu bar and Escape leaves it again, instead
    // of reaching the window, where Escape closes the program.
    m_menuBar->setStyle(menuBarStyleWithAltNavigation(m_menuBar));
    auto addItem = [this](QMenu* menu, const QString& label, int command, void (MainWindow::*handler)()) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QString::number(command));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("&Save..."), ids::SaveAs, &MainWindow::saveAlbumAs);
    m_albumCommands << addItem(file, QStringLiteral("&Open..."), ids::Open, &MainWindow::openAlbum);
    m_albumCommands << addItem(file, QStringLiteral("O&ptions..."), ids::Options, &MainWindow::openOptions);
    file->addSeparator();
    addItem(file, QStringLiteral("E&xit"), ids::Exit, &QDialog::reject);
    QMenu* edit = m_menuBar->addMenu(QStringLiteral("&Edit"));
    m_albumCommands << addItem(edit, QStringLiteral("&Clear list"), ids::ClearList, &MainWindow::clearList);
    m_albumCommands << addItem(edit, QStringLiteral("Set &descriptions as filenames"), ids::DescriptionsFromNames,
                               &MainWindow::setDescriptionsFromFileNames);
    QMenu* help = m_menuBar->addMenu(QStringLiteral("&Help"));
    addItem(help, QStringLiteral("&Help"), ids::Help, &MainWindow::showHelp);
    addItem(help, QStringLiteral("&About"), ids::About, &MainWindow::showAbout);
    layout()->setMenuBar(m_menuBar);

    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &MainWindow::showHelp);
}

void MainWindow::connectControls() {
    connect(m_addButton, &QPushButton::clicked, this, &MainWindow::addItems);
    connect(m_removeButton, &QPushButton::clicked, this, &MainWindow::removeSelected);
    connect(m_sortButton, &QPushButton::clicked, this, &MainWindow::sortByFileName);
    connect(m_upButton, &QPushButton::clicked, this, &MainWindow::moveUp);
    connect(m_downButton, &QPushButton::clicked, this, &MainWindow::moveDown);
    connect(m_optionsButton, &QPushButton::clicked, this, &MainWindow::openOptions);
    connect(m_publishButton, &QPushButton::clicked, this, &MainWindow::startBuildOrPublish);

    // textEdited reports the user's typing; the window's own assignments call
    // the same handlers itself (put...), so each counts as one change.
    connect(m_description, &QLineEdit::textEdited, this, &MainWindow::storeDescription);
    m_description->installEventFilter(this);
    connect(m_albumName, &QLineEdit::textEdited, this, &MainWindow::putAlbumName);
    connect(m_alias, &QLineEdit::textEdited, this, &MainWindow::putAlias);

    // Selections the window makes itself are made with the list's signals blocked.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &MainWindow::showSelectedItem);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &MainWindow::openSelectedFile);
    connect(m_list, &AlbumList::commandKey, this, &MainWindow::handleListKey);
    connect(m_list, &AlbumList::focusReceived, this, &MainWindow::listFocused);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateFrameCursor);

    connect(m_pictureFrame, &PictureFrame::mouseReleased, this, [this](Qt::MouseButton button) {
        if (button == Qt::LeftButton) rotateSelected(core::Turn::Left);
        if (button == Qt::RightButton) rotateSelected(core::Turn::Right);
    });

    const auto openLink = [this](const QString& address) { m_dialogs->openExternally(QUrl::fromUserInput(address)); };
    m_makerLink->setOpener(openLink);
    m_promotionLink->setOpener(openLink);
}

void MainWindow::createGuidance() {
    installTooltips(m_client);
    m_hoverInfo = new HoverInfo(m_list, core::appContext().userFile("info"));
    m_hints = new StatusHints(m_status, [this] { return hintState(); }, this);
    m_promotions = new PromotionLine(m_promotionLink, this);
}

HintState MainWindow::hintState() {
    HintState state;
    state.jobRunning = m_jobRunning;
    state.entryCount = m_list->count();
    state.albumNameEmpty = m_albumName->text().isEmpty();
    state.buildFinished = m_buildFinished;
    // The control that has the focus in this window, or gets it back when
    // the window is active again.
    const QWidget* focus = focusWidget();
    state.aliasHasFocus = focus == m_alias;
    state.descriptionLength = static_cast<int>(m_description->text().size());
    state.descriptionHasFocus = focus == m_description;
    state.describedItems = m_album.update([](const core::Album& album) { return countDescribedItems(album); });
    return state;
}

void MainWindow::startHintTimer() { m_hints->start(); }

void MainWindow::stopHintTimer() { m_hints->stop(); }

void MainWindow::initialise() {
    if (m_initialised) return;
    m_initialised = true;

    m_albumNameCaption->setText(text(u"AlbumNameDesc"));
    m_aliasCaption->setText(text(u"AliasDesc"));
    m_descriptionCaption->setText(text(u"DescriptionDesc"));
    m_status->setText(text(u"Ready"));

    m_addButton->setBitmap(ids::AddPicture);
    m_removeButton->setBitmap(ids::RemovePicture);
    m_sortButton->setBitmap(ids::SortPicture);
    m_upButton->setBitmap(ids::UpPicture);
    m_downButton->setBitmap(ids::DownPicture);
    m_optionsButton->setBitmap(ids::OptionsPicture);
    m_publishButton->setBitmap(ids::PublishPicture);

    syncList();
    const core::Album album = m_album.snapshot();
    putAlbumName(qs(album.albumName));
    putAlias(qs(album.alias));

    m_makerLink->setTarget(kMakerWebSite);
    m_promotionLink->setTarget(kMakerWebSite);
    m_hints->start();
    m_promotions->start();
}

void MainWindow::showEvent(QShowEvent* event) {
    initialise();
    QDialog::showEvent(event);
    if (!m_startupNotice.isEmpty()) {
        // Once the window is on screen, so that the message has an owner to sit on.
        QTimer::singleShot(0, this, [this] {
            const QString notice = std::exchange(m_startupNotice, QString());
            if (!notice.isEmpty()) m_dialogs->showMessage(this, notice, MessageIcon::Warning);
        });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the description leaves the field for the list, as it leaves
    // any field being typed in; it does not close the program.
    if (watched == m_description && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_list->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter moves on to the next entry: type a description, press Enter, go on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // While a job reads the album, the selection (and with it the stored description) stays.
        if (!m_jobRunning) selectNext();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- the list and the album ------------------------------------------------

int MainWindow::selectedIndex() const { return m_list->selectedRow(); }

void MainWindow::selectRow(int row) {
    const QSignalBlocker blocker(m_list);
    if (row >= 0 && row < m_list->count()) {
        m_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->clearSelection();
    }
}

void MainWindow::syncList() {
    const core::Album album = m_album.snapshot();
    const QSignalBlocker blocker(m_list);
    const int count = static_cast<int>(album.entries.size());
    while (m_list->count() > count) delete m_list->takeItem(m_list->count() - 1);
    for (int row = 0; row < count; ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (!item) item = new QListWidgetItem(m_list);
        item->setText(qs(album.entries[row].path));
        item->setData(Qt::UserRole, album.entries[row].angle);
    }
    markMissingFiles();
    updateFrameCursor();
}

void MainWindow::markMissingFiles() {
    // A file that was moved, deleted or is on a drive that is not there: the
    // row says so now, not the gallery later.
    const QIcon missing = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool readable = core::isReadableFile(core::toPath(u16(item->text())));
        item->setIcon(readable ? QIcon() : missing);
        item->setData(kMissingFileRole, !readable);
        item->setToolTip(readable ? item->text() : item->text() + u'\n' + text(u"FileMissing"));
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Back from another program, where files may have been moved or deleted.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_initialised) markMissingFiles();
}

void MainWindow::saveDefaultAlbum() {
    // A failed save keeps the album as edited in the window; the next change
    // tries again. The user hears of each kind of failure once.
    const std::filesystem::path target = defaultAlbumPath();
    const core::WriteFailure failure = core::saveAlbumReporting(target, m_album.snapshot());
    if (m_saveFailures.shouldTell(failure)) tellSaveFailure(saveFailureText(target, failure, SaveKind::Automatic));
}

void MainWindow::tellSaveFailure(const QString& message) {
    // Saves run inside edits and start-up; the message waits until they are done.
    QTimer::singleShot(0, this, [this, message] { m_dialogs->showMessage(this, message, MessageIcon::Warning); });
}

void MainWindow::updateDescriptionEnabled() {
    m_description->setEnabled(!m_jobRunning && m_list->count() > 0 && selectedIndex() >= 0);
}

void MainWindow::showSelectedDescription() {
    // After the list changed: the field shows what is stored for the entry the
    // user sees selected, so the next keystroke can change only that entry.
    const int index = selectedIndex();
    QString value;
    if (index >= 0) {
        const std::u16string path = u16(m_list->item(index)->text());
        value = qs(m_album.update([&](const core::Album& album) { return album.description(path); }));
    }
    {
        const QSignalBlocker blocker(m_description);
        m_description->setText(value);
    }
    updateDescriptionEnabled();
}

void MainWindow::updateFrameCursor() {
    const int index = selectedIndex();
    if (index >= 0 && core::isPictureFile(u16(m_list->item(index)->text()))) {
        m_pictureFrame->setCursor(rotateCursor104());
    } else {
        m_pictureFrame->unsetCursor();
    }
}

void MainWindow::clearPreview() {
    m_movieFrame->closeGraph();
    m_preview->clear();
    m_movieFrame->hide();
    m_pictureFrame->show();
}

void MainWindow::storeDescription() {
    const int index = selectedIndex();
    if (index < 0) return;
    const std::u16string description = u16(m_description->text());
    m_album.update([&](core::Album& album) { core::setEntryDescription(album, index, description); });
    saveDefaultAlbum();
}

void MainWindow::putDescription(const QString& value) {
    {
        const QSignalBlocker blocker(m_description);
        m_description->setText(value);
    }
    storeDescription();
}

void MainWindow::putAlbumName(const QString& value) {
    if (m_albumName->text() != value) {
        const QSignalBlocker blocker(m_albumName);
        m_albumName->setText(value);
    }
    m_album.update([&](core::Album& album) { album.albumName = u16(value); });
    saveDefaultAlbum();
}

void MainWindow::putAlias(const QString& value) {
    if (m_alias->text() != value) {
        const QSignalBlocker blocker(m_alias);
        m_alias->setText(value);
    }
    m_album.update([&](core::Album& album) { album.alias = u16(value); });
    saveDefaultAlbum();
}

// --- commands ----------------------------------------------------------------

void MainWindow::addItems() {
    FileDialogRequest request;
    request.caption = text(u"AddFilesCaption");
    request.filters = {mediaFilter(), kAllFilesFilter};
    // Where the user last took photos from, whatever other dialog ran since.
    request.folder = m_addFolder;
    const QStringList chosen = m_dialogs->chooseFilesToOpen(this, request);
    if (!chosen.isEmpty()) rememberAddFolder(QFileInfo(chosen.first()).absolutePath());
    addFiles(chosen);
}

void MainWindow::rememberAddFolder(const QString& folder) {
    m_addFolder = folder;
    const std::filesystem::path file = windowSizeFile();
    if (file.empty() || !core::ensurePrivateFolder(file.parent_path())) return;
    QSettings stored(qs(core::fromPath(file)), QSettings::IniFormat);
    stored.setValue(kAddFolderKey, folder);
}

void MainWindow::addFiles(const QStringList& chosen) {
    std::vector<std::filesystem::path> inputs;
    for (const QString& path : chosen) inputs.push_back(core::toPath(u16(path)));
    const core::CollectedMedia collected = core::collectMedia(inputs, core::MissingInput::TakenByKind);
    if (!collected.hidden.empty()) {
        m_dialogs->showMessage(this, text(u"HiddenFilesSkipped") + u'\n' + qs(core::fileNameList(collected.hidden)),
                               MessageIcon::Information);
    }
    if (!collected.unknown.empty()) {
        m_dialogs->showMessage(this, text(u"NotPhotoOrMovie") + u'\n' + qs(core::fileNameList(collected.unknown)),
                               MessageIcon::Warning);
    }

    // Each picture starts upright. Paths the album holds already are named
    // together, once the others are in.
    const auto skipped = m_album.update([&](core::Album& album) { return core::addMedia(album, collected.media); });
    syncList();
    m_buildFinished = false;
    saveDefaultAlbum();
    updateDescriptionEnabled();
    if (skipped.size() == 1) {
        m_dialogs->showMessage(this, qs(skipped.front()) + u' ' + text(u"PhotoPresent"), MessageIcon::Warning);
    } else if (!skipped.empty()) {
        m_dialogs->showMessage(this, text(u"PhotosPresent") + u'\n' + pathListForMessage(skipped), MessageIcon::Warning);
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Files and folders from a file manager; nothing while a job reads the album.
    if (m_jobRunning) return event->ignore();
    acceptFileDrag(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    // Each move proposes the source's preferred action again, which may be a move.
    if (m_jobRunning) return event->ignore();
    acceptFileDrag(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (m_jobRunning || !acceptFileDrag(event)) return;
    const QStringList paths = droppedPaths(event->mimeData());
    // Added once the drop has ended, so that a message box does not hold the file manager's drag.
    QTimer::singleShot(0, this, [this, paths] { addFiles(paths); });
}

void MainWindow::removeSelected() {
    const int index = selectedIndex();
    if (index >= 0) {
        const int next = m_album.update([&](core::Album& album) { return core::removeEntry(album, index); });
        syncList();
        selectRow(next);
        // The preview and the description show the new selection (a picture,
        // or nothing for a movie or an empty list), never the removed item.
        clearPreview();
        drawSelectedPicture();
    }
    showSelectedDescription();
    saveDefaultAlbum();
}

void MainWindow::keepBackup() {
    // A failure here means the user's folder cannot be written; the automatic
    // save that follows says so.
    core::keepAlbumBackup(defaultAlbumPath(), m_album.snapshot());
}

void MainWindow::sortByFileName() {
    core::Album sorted = m_album.snapshot();
    core::sortByFileName(sorted);
    // A new order replaces the one the user made by hand: it is kept first.
    // An order that does not change keeps the older backup.
    if (sorted.entries != m_album.snapshot().entries) keepBackup();
    m_album.update([](core::Album& album) { core::sortByFileName(album); });
    syncList();
    // The entries moved under the selection: it no longer means anything.
    selectRow(-1);
    showSelectedDescription();
    clearPreview();
    saveDefaultAlbum();  // a new order is a change like any other
}

void MainWindow::moveUp() {
    const int index = selectedIndex();
    if (index <= 0) return;
    m_album.update([&](core::Album& album) { core::moveEntryUp(album, index); });
    syncList();
    selectRow(index - 1);
    showSelectedDescription();
    saveDefaultAlbum();
}

void MainWindow::moveDown() {
    const int index = selectedIndex();
    if (index < 0 || index >= m_list->count() - 1) return;
    m_album.update([&](core::Album& album) { core::moveEntryDown(album, index); });
    syncList();
    selectRow(index + 1);
    showSelectedDescription();
    saveDefaultAlbum();
}

void MainWindow::rotateSelected(core::Turn turn) {
    const int index = selectedIndex();
    // Only pictures turn: a movie shows as it was recorded, so a turn stored
    // for it would change nothing the user sees.
    if (index < 0 || !core::isPictureFile(u16(m_list->item(index)->text()))) return;
    const std::u16string description = u16(m_description->text());
    m_album.update([&](core::Album& album) { core::rotateEntry(album, index, turn, description); });
    syncList();
    drawSelectedPicture();
    saveDefaultAlbum();
}

void MainWindow::handleListKey(int key) {
    if (key == Qt::Key_Menu) {
        m_hoverInfo->switchOnOrOffForSelection();
        return;
    }
    const int caret = m_list->currentRow();
    // The keys act on the entry with the caret: select it first, so that
    // what changes is the entry the user sees selected.
    if (caret >= 0 && caret != selectedIndex()) {
        selectRow(caret);
        showSelectedItem();
    }
    switch (key) {
        case Qt::Key_Delete:
            putDescription(QString());
            break;
        case Qt::Key_Insert:
            if (caret >= 0) putDescription(qs(core::descriptionFromFileName(u16(m_list->item(caret)->text()))));
            break;
        case Qt::Key_Left:
            rotateSelected(core::Turn::Left);
            break;
        case Qt::Key_Right:
            rotateSelected(core::Turn::Right);
            break;
        case Qt::Key_Space:
            if (m_movieFrame->isVisible()) m_movieFrame->togglePlayback();
            break;
        default:
            return;
    }
}

void MainWindow::listFocused(Qt::FocusReason reason) {
    // Only the user's own move into the list opens the Add dialog, not the
    // focus coming back to it after a message box or the menu closed.
    const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                        reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (!byUser || m_list->count() > 0) return;
    m_addButton->setFocus();
    // Not from inside the focus change itself: the open dialog takes the focus.
    QMetaObject::invokeMethod(this, &MainWindow::addItems, Qt::QueuedConnection);
}

void MainWindow::selectNext() {
    const int index = selectedIndex();
    // After the last entry there is none to go to; the last one stays selected.
    if (index >= 0 && index + 1 < m_list->count()) selectRow(index + 1);
    showSelectedItem();
}

void MainWindow::openSelectedFile() {
    const int index = selectedIndex();
    if (index < 0) return;
    m_dialogs->openExternally(QUrl::fromLocalFile(m_list->item(index)->text()));
}

void MainWindow::saveAlbumAs() {
    FileDialogRequest request;
    request.caption = text(u"SaveAlbumCaption");
    request.folder = qs(core::fromPath(core::userFolderFor(core::appContext().programFolder)));
    request.filters = {kGalleryFilter};
    request.defaultSuffix = QStringLiteral("gal");
    const QString path = m_dialogs->chooseFileToSave(this, request);
    if (path.isEmpty()) return;
    // Only the chosen file: the window goes on saving its changes to "photo.gal".
    const std::filesystem::path target = core::toPath(u16(path));
    const core::WriteFailure failure = core::saveAlbumReporting(target, m_album.snapshot());
    if (failure != core::WriteFailure::None) {
        m_dialogs->showMessage(this, saveFailureText(target, failure, SaveKind::Chosen), MessageIcon::Warning);
    }
}

void MainWindow::openAlbum() {
    FileDialogRequest request;
    request.caption = text(u"OpenAlbumCaption");
    request.filters = {kGalleryFilter, kAllFilesFilter};
    const QString path = m_dialogs->chooseFileToOpen(this, request);
    if (path.isEmpty()) return;

    // Read into a copy: a file that cannot be read leaves the album as it
    // was, so the next save cannot put an empty list over "photo.gal".
    core::Album loaded = m_album.snapshot();
    core::clearEntries(loaded);
    const core::AlbumLoadReport report = core::loadAlbumReporting(core::toPath(u16(path)), loaded);
    if (report.status != core::AlbumFileStatus::Loaded) {
        const bool damaged = report.status == core::AlbumFileStatus::Malformed;
        m_dialogs->showMessage(this, path + u'\n' + text(damaged ? u"AlbumDamaged" : u"AlbumCannotOpen"),
                               MessageIcon::Critical);
        return;
    }
    core::relocateSamplePaths(loaded, core::appContext().programFile("sample"));
    // Read before the backup is written: opening the backup itself works too.
    keepBackup();
    m_album.replace(std::move(loaded));
    syncList();
    selectRow(-1);
    showSelectedDescription();
    clearPreview();
    const core::Album album = m_album.snapshot();
    if (report.hasAlbumName) putAlbumName(qs(album.albumName));
    if (report.hasAlias) putAlias(qs(album.alias));
}

void MainWindow::clearList() {
    if (m_dialogs->askYesNoDefaultNo(this, text(u"ClearList"))) {
        if (m_list->count() > 0) keepBackup();
        m_album.update([](core::Album& album) { core::clearEntries(album); });
        syncList();
        selectRow(-1);
        showSelectedDescription();
        clearPreview();
    }
    saveDefaultAlbum();
    startHintTimer();  // stopped after an upload
}

void MainWindow::setDescriptionsFromFileNames() {
    // Typed descriptions are replaced only when the user agrees.
    const bool anyTyped = m_album.update([](const core::Album& album) {
        return std::any_of(album.entries.begin(), album.entries.end(),
                           [&](const core::AlbumEntry& entry) { return !album.description(entry.path).empty(); });
    });
    if (anyTyped && !m_dialogs->askYesNoDefaultNo(this, text(u"ReplaceDescriptions"))) return;
    m_album.update([](core::Album& album) { core::setDescriptionsFromPaths(album); });
    saveDefaultAlbum();
    showSelectedItem();
}

void MainWindow::showHelp() {
    const QString help = qs(core::fromPath(core::appContext().programFile("help.html")));
    m_dialogs->openExternally(QUrl::fromLocalFile(help), this, [this, help] {
        m_dialogs->showMessage(this, text(u"HelpCannotOpen") + u'\n' + help, MessageIcon::Warning);
    });
}

void MainWindow::showAbout() {
    AboutDialog about(this, [this](const QString& address) { m_dialogs->openExternally(QUrl::fromUserInput(address)); });
    about.exec();
}

void MainWindow::openOptions() {
    OptionsDialog options(core::appContext().programFolder, *m_dialogs, this);
    options.exec();
}

void MainWindow::startBuildOrPublish() { m_jobs->startBuildOrPublish(); }

void MainWindow::setJobRunning(bool running) {
    m_jobRunning = running;
    const std::initializer_list<QWidget*> editingControls = {m_addButton, m_removeButton, m_sortButton,
                                                             m_optionsButton, m_upButton, m_downButton,
                                                             m_list, m_description, m_albumName};
    parkFocus(running, editingControls);
    for (QWidget* editing : editingControls) editing->setEnabled(!running);
    // The job reads the album while it runs: the menu must not replace or change it either.
    for (QAction* command : m_albumCommands) command->setEnabled(!running);
    m_publishButton->setBitmap(running ? ids::StopPicture : ids::PublishPicture);
    m_publishButton->repaint();
}

void MainWindow::parkFocus(bool running, std::initializer_list<QWidget*> editingControls) {
    // A control that is disabled hands the focus on to the next one in the
    // Tab order, which would be the alias field with its text selected: the
    // next keystrokes would replace the alias. While a job runs, the focus
    // waits on button 1006, or on the window itself (where keys change
    // nothing) once the button is disabled by a stop; it comes back to the
    // button when the job has ended.
    QWidget* focus = focusWidget();
    if (!running) {
        // Once the job's end has enabled button 1006 again.
        QTimer::singleShot(0, this, [this] {
            if (focusWidget() == m_client && m_publishButton->isEnabled()) m_publishButton->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    const bool stopping = m_jobs && m_jobs->state() == WindowJobs::State::StopRequested;
    const bool focusOnEditing = std::find(editingControls.begin(), editingControls.end(), focus) != editingControls.end();
    if (stopping && (focusOnEditing || focus == m_publishButton)) {
        m_client->setFocus(Qt::OtherFocusReason);
    } else if (focusOnEditing) {
        m_publishButton->setFocus(Qt::OtherFocusReason);
    }
}

// --- the preview -------------------------------------------------------------

void MainWindow::showSelectedItem() {
    updateDescriptionEnabled();
    const int index = selectedIndex();
    if (index < 0) return;
    const std::u16string path = u16(m_list->item(index)->text());
    putDescription(qs(m_album.snapshot().description(path)));
    m_movieFrame->closeGraph();
    if (core::isPictureFile(path)) {
        m_movieFrame->hide();
        m_pictureFrame->show();
        drawSelectedPicture();
    } else {
        m_pictureFrame->hide();
        m_preview->clear();
        m_movieFrame->show();
        m_movieFrame->createGraph();
        m_movieFrame->openMovie(core::toPath(path));
        m_movieFrame->setFullVolume();
        m_movieFrame->showFirstFrame();
    }
}

void MainWindow::drawSelectedPicture() {
    const int index = selectedIndex();
    if (index < 0) return;
    const QListWidgetItem* item = m_list->item(index);
    const std::u16string path = u16(item->text());
    if (!core::isPictureFile(path)) return;
    // Decoded on the preview's worker; a turn of the picture already shown
    // turns the held copy at once.
    m_preview->show(core::toPath(path), item->data(Qt::UserRole).toInt());
}

}  // namespace ui
