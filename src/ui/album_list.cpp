#include "ui/album_list.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace ui {

AlbumList::AlbumList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A long path is cut at its left, so that the file name stays in view;
    // the row's tooltip holds the whole path.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideLeft);
    setWordWrap(false);
}

int AlbumList::selectedRow() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void AlbumList::keyPressEvent(QKeyEvent* event) {
    // The menu key and Shift+F10 stand for the right mouse button.
    if ((event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit commandKey(Qt::Key_Menu);
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                emit commandKey(event->key());
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QListWidget::keyPressEvent(event);
}

void AlbumList::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    emit focusReceived(event->reason());
}

}  // namespace ui
