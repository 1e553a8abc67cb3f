#include "ui/window_look.h"

#include <QPixmap>

namespace ui {

QFont dialogFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);  // 8 pt at 96 dpi, as Windows rounds it
    return font;
}

QIcon windowIcon128() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/ui/icon128-%1.png").arg(size), QSize(size, size));
    return icon;
}

QCursor rotateCursor104() {
    const QPixmap picture(QStringLiteral(":/ui/cursor104.png"));
    if (picture.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(picture, picture.width() / 2, picture.height() / 2);
}

}  // namespace ui
