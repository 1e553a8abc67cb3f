#pragma once
// A push button that shows only a bitmap: centred, one pixel right and down
// while pressed, the key colour left unpainted so the button face shows
// through, and embossed in highlight and shadow while disabled. With the
// keyboard focus it shows a focus rectangle, and Return, Enter and Space
// press it. The bitmap is read from the program's resources on every
// drawing; one that cannot be read leaves just the button's frame.
#include <QColor>
#include <QImage>
#include <QPushButton>

namespace ui {

inline constexpr QRgb kBitmapKeyColour = qRgb(255, 0, 255);

// The resource path of bitmap `number`, e.g. ":/ui/bitmap133.bmp".
QString bitmapResource(int number);

class ImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent = nullptr);

    // Shows bitmap `number` (0 for none) with `keyColour` as its see-through colour.
    void setBitmap(int number, QRgb keyColour = kBitmapKeyColour);
    int bitmap() const { return m_bitmap; }

    // Where the bitmap goes in the button's client area for a bitmap of `size`.
    QPoint bitmapPosition(QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_bitmap = 0;
    QRgb m_keyColour = kBitmapKeyColour;
};

// The bitmap with every pixel of the key colour made transparent.
QImage withoutKeyColour(const QImage& bitmap, QRgb keyColour);

// The disabled look's one-bit picture: the bitmap's dark drawing (not the key
// colour, not the light fill) painted in `colour`, everything else transparent.
QImage darkPixelsIn(const QImage& bitmap, QRgb keyColour, const QColor& colour);

}  // namespace ui
