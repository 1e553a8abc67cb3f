/*
 * Paints a template preview picture fitted and placed inside a bordered grey frame, decoding it on
 * each paint and recording where it landed.
 */
#include "ui/template_preview.h"

#include "ui/picture_frame.h"

#include <QPainter>

namespace ui {

TemplatePreview::TemplatePreview(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(128, 128, 128));
    colours.setColor(QPalette::WindowText, QColor(64, 64, 64));
    setPalette(colours);
    setAutoFillBackground(true);
}

void TemplatePreview::setPicturePath(const std::filesystem::path& path) {
    m_path = path;
    update();
}

void TemplatePreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // Reset first so every early return leaves drawnRect empty.
    m_drawn = QRect();
    if (m_path.empty()) return;
    const QRect box = contentsRect();
    const qreal ratio = devicePixelRatioF();
    const QImage picture = fittedPicture(m_path, 0, box.size(), ratio);
    if (picture.isNull()) return;
    // Back to widget units: a 400x300 decode at ratio 2 is drawn over 200x150, offset by the
    // contents' top-left.
    const QSize fitted = (QSizeF(picture.size()) / ratio).toSize();
    m_drawn = QRect(box.topLeft() + picturePosition(fitted, box.size()), fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(box);
    painter.drawImage(m_drawn, picture);
}

}  // namespace ui
