#pragma once
// The album list (control 1000). It leaves Delete, Insert, Left and Right to
// the window (which describes and turns items with them), Space (which plays
// and pauses a movie) and the menu key or Shift+F10 (the right button's
// information popup, reported as Qt::Key_Menu), and tells the window when it
// receives the focus.
#include <QListWidget>

namespace ui {

class AlbumList : public QListWidget {
    Q_OBJECT
public:
    explicit AlbumList(QWidget* parent = nullptr);

    // The row of the selected entry, -1 when none is selected.
    int selectedRow() const;

signals:
    void commandKey(int key);
    void focusReceived(Qt::FocusReason reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace ui
