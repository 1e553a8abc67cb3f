#include "ui/picture_preview.h"

#include "imaging/fit_in_box.h"
#include "ui/picture_frame.h"

#include <QTransform>

namespace ui {

namespace {

bool turnsPicture(int angle) { return angle == 90 || angle == 180 || angle == 270; }

}  // namespace

namespace {

// While the user drags the window's edge, the held picture is only rescaled;
// it is decoded again for the new box once the size has held this long.
constexpr int kRedecodeDelayMs = 200;

}  // namespace

PicturePreview::PicturePreview(PictureFrame& frame, QObject* parent)
    : QObject(parent), m_frame(frame), m_redecodeTimer(new QTimer(this)) {
    useDecodeFunction(decodeHeldPicture);
    m_redecodeTimer->setSingleShot(true);
    m_redecodeTimer->setInterval(kRedecodeDelayMs);
    connect(m_redecodeTimer, &QTimer::timeout, this, [this] {
        if (!m_wanted.empty()) show(m_wanted, m_angle);
    });
    connect(&m_frame, &PictureFrame::resized, this, &PicturePreview::frameResized);
}

void PicturePreview::frameResized() {
    if (m_wanted.empty()) return;
    if (m_held.path == m_wanted && !m_held.picture.isNull()) present();
    m_redecodeTimer->start();
}

PicturePreview::~PicturePreview() = default;

void PicturePreview::useDecodeFunction(PreviewDecodeFunction decode) {
    m_decoder = std::make_unique<PreviewDecoder>(std::move(decode));
    connect(m_decoder.get(), &PreviewDecoder::decoded, this, &PicturePreview::takeDecoded);
}

QSize PicturePreview::deviceBox() const {
    // Decoded at the screen's pixel density so the picture stays sharp on
    // scaled displays; it is drawn at the fitted size in widget units.
    return (QSizeF(m_frame.box()) * m_frame.devicePixelRatioF()).toSize();
}

void PicturePreview::show(const std::filesystem::path& path, int angle) {
    const bool alreadyWanted = m_wanted == path && m_decoder->busy();
    m_wanted = path;
    m_angle = angle;
    if (m_held.path == path && m_heldBox == deviceBox()) {
        present();
        return;
    }
    if (m_held.path == path && !m_held.picture.isNull()) {
        // The box changed size: the held picture is shown rescaled at once
        // and decoded again for the new size, without a busy state meanwhile.
        present();
        if (!alreadyWanted) m_decoder->request(path, deviceBox());
        return;
    }
    if (alreadyWanted) return;  // its decode is under way and will be shown turned by `angle`
    m_frame.clear();
    m_frame.setBusy(true);
    m_decoder->request(path, deviceBox());
}

void PicturePreview::clear() {
    m_wanted.clear();
    m_decoder->cancel();
    m_frame.setBusy(false);
    m_frame.clear();
}

void PicturePreview::takeDecoded(const HeldPicture& picture) {
    if (picture.path != m_wanted) return;
    m_held = picture;
    m_heldBox = deviceBox();
    present();
}

void PicturePreview::present() {
    m_frame.setBusy(false);
    if (m_held.picture.isNull()) {
        m_frame.clear();  // a picture that cannot be decoded shows nothing
        return;
    }
    const bool swap = m_angle == 90 || m_angle == 270;
    const QSize stored = m_held.storedSize;
    const QSize box = deviceBox();
    const core::PictureSize fitted = core::fitInBox(swap ? stored.height() : stored.width(),
                                                    swap ? stored.width() : stored.height(), box.width(), box.height());
    QImage turned = m_held.picture;
    if (turnsPicture(m_angle)) turned = turned.transformed(QTransform().rotate(m_angle));
    QImage shown = turned.scaled(fitted.width, fitted.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const qreal ratio = m_frame.devicePixelRatioF();
    shown.setDevicePixelRatio(ratio);
    const QSize fittedInWidgetUnits = (QSizeF(shown.size()) / ratio).toSize();
    m_frame.setPicture(shown, picturePosition(fittedInWidgetUnits, m_frame.box()));
}

}  // namespace ui
