#pragma once
// The album editor window. It owns the album; jobs read it through the
// shared album's snapshots.
#include "album/shared_album.h"

#include <QDialog>

#include <filesystem>

namespace ui {

class MainWindow : public QDialog {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    core::SharedAlbum& album() { return m_album; }

    // Loads an album file into the window's album before the window is shown;
    // a missing or damaged file leaves the album empty.
    bool loadInitialAlbum(const std::filesystem::path& path);

private:
    core::SharedAlbum m_album;
};

}  // namespace ui
