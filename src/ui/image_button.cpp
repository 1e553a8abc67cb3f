#include "ui/image_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace ui {

namespace {

// Pixels darker than this count as the bitmap's drawing in the disabled look;
// lighter ones are its background and fill.
constexpr int kDarkGrey = 112;

}  // namespace

QString bitmapResource(int number) { return QStringLiteral(":/ui/bitmap%1.bmp").arg(number); }

QImage withoutKeyColour(const QImage& bitmap, QRgb keyColour) {
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (keyColour & 0xFFFFFF)) line[x] = 0;
        }
    }
    return image;
}

QImage darkPixelsIn(const QImage& bitmap, QRgb keyColour, const QColor& colour) {
    const QImage source = bitmap.convertToFormat(QImage::Format_RGB32);
    QImage mono(source.size(), QImage::Format_ARGB32);
    mono.fill(Qt::transparent);
    const QRgb painted = colour.rgb() | 0xFF000000;
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(mono.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const bool key = (in[x] & 0xFFFFFF) == (keyColour & 0xFFFFFF);
            if (!key && qGray(in[x]) < kDarkGrey) out[x] = painted;
        }
    }
    return mono;
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
    // A button that is never the default ignores Return, which would then
    // reach the window and select the next entry: a focused button is pressed.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

ImageButton::ImageButton(QWidget* parent) : QPushButton(parent) {
    // Enter keeps its meaning in the window; a bitmap button is never the default.
    setAutoDefault(false);
    setDefault(false);
}

void ImageButton::setBitmap(int number, QRgb keyColour) {
    m_bitmap = number;
    m_keyColour = keyColour;
    update();
}

QPoint ImageButton::bitmapPosition(QSize size) const {
    QPoint position((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown()) position += QPoint(1, 1);
    return position;
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    if (hasFocus()) {
        // Every Tab stop shows where the keyboard is, inside the frame.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        focus.backgroundColor = palette().color(QPalette::Button);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }

    if (m_bitmap == 0) return;
    const QImage bitmap(bitmapResource(m_bitmap));
    if (bitmap.isNull()) return;
    const QPoint at = bitmapPosition(bitmap.size());
    if (isEnabled()) {
        painter.drawImage(at, withoutKeyColour(bitmap, m_keyColour));
        return;
    }
    // The embossed look of a disabled control: the drawing once in the
    // highlight colour one pixel down and right, then in the shadow colour.
    painter.fillRect(QRect(at, bitmap.size()), palette().color(QPalette::Button));
    painter.drawImage(at + QPoint(1, 1), darkPixelsIn(bitmap, m_keyColour, palette().color(QPalette::Light)));
    painter.drawImage(at, darkPixelsIn(bitmap, m_keyColour, palette().color(QPalette::Dark)));
}

}  // namespace ui
