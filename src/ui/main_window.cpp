#include "ui/main_window.h"

#include "album/album_file.h"
#include "app/text_table.h"

namespace ui {

MainWindow::MainWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdU16String(core::lookupText(u"ProgName")));
}

bool MainWindow::loadInitialAlbum(const std::filesystem::path& path) {
    core::Album loaded;
    if (!core::loadAlbum(path, loaded)) return false;
    m_album.replace(std::move(loaded));
    return true;
}

}  // namespace ui
