/*
 * Widget side of the picture preview: PictureFrame paints one image at a stored position inside
 * its border, or a loading text while busy. picturePosition chooses that position, and
 * fittedPicture decodes a file at device-pixel size and tags it with the pixel ratio.
 */
#include "ui/picture_frame.h"

#include "app/text_table.h"
#include "imaging/picture_loader.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

// A 300x400 picture in a 500x400 box gets (100, 0); a 400x300 picture in a 400x500 box gets (0,
// 100); a square one takes the second branch.
QPoint picturePosition(QSize fitted, QSize box) {
    if (fitted.height() > fitted.width()) return {(box.width() - fitted.width()) / 2, 0};
    return {0, (box.height() - fitted.height()) / 2};
}

PictureFrame::PictureFrame(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // A dark neutral ground sets pictures off and shows their true colours.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(58, 58, 58));
    setPalette(colours);
    setAutoFillBackground(true);
}

void PictureFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Emitted after the base handling, so a listener calling box() already sees the new size.
    emit resized();
}

void PictureFrame::setPicture(const QImage& picture, QPoint position) {
    m_picture = picture;
    m_position = position;
    update();
}

void PictureFrame::clear() {
    m_picture = QImage();
    update();
}

void PictureFrame::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    update();
}

QRect PictureFrame::pictureRect() const { return m_picture.isNull() ? QRect() : QRect(m_position, m_picture.size()); }

void PictureFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (m_busy) {
        QPainter painter(this);
        painter.setPen(QColor(200, 200, 200));
        painter.drawText(contentsRect(), Qt::AlignCenter, QString::fromStdU16String(core::lookupText(u"LoadingPicture")));
        return;
    }
    if (m_picture.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(contentsRect());
    // The position is in box coordinates, hence the contents offset; an 800x600 image with ratio 2
    // covers 400x300 widget units.
    const QRect target(contentsRect().topLeft() + m_position, m_picture.size() / m_picture.devicePixelRatio());
    painter.drawImage(target, m_picture);
}

void PictureFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit mouseReleased(event->button());
    QFrame::mouseReleaseEvent(event);
}

QImage fittedPicture(const std::filesystem::path& path, int angle, QSize box, qreal ratio) {
    // The box is scaled to device pixels and truncated: 301x200 at ratio 1.5 asks for 451x300.
    const auto decoded = core::decodePictureFitted(path, angle, static_cast<int32_t>(box.width() * ratio),
                                                   static_cast<int32_t>(box.height() * ratio));
    if (!decoded) return {};
    QImage picture(decoded->rgb.data(), decoded->width, decoded->height, decoded->width * 3, QImage::Format_RGB888);
    picture = picture.copy();  // own the pixels: `decoded` goes away
    picture.setDevicePixelRatio(ratio);
    return picture;
}

}  // namespace ui
